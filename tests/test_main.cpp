// The main of every test program: GoogleTest's, with the template settings the tests run under.
#include <gtest/gtest.h>

#include "template/cipher_settings.h"

// A test program chooses the built-in test values for every copy of the template code in its process,
// the engine library's included. Installed programs make no such choice: without their settings file
// they encipher nothing. Tests that need files name them (SetTemplateSettingsPath) or switch this off.
IrisTemplateSettingsChoice iris_template_settings_choice = {nullptr, 1};

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
