// The main of every benchmark program. Benchmarks are neither tests nor installations: the template cipher
// settings they run under are chosen here, explicitly, and named in the context of every report
// ("template_cipher_settings", from the program's SETTINGS in bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include "template/cipher_settings.h"

// The built-in test key for every copy of the template code in this process; never an installation's.
// (A benchmark that pins the tests' environment installs the tests' own key over it.)
IrisTemplateSettingsChoice iris_template_settings_choice = {nullptr, 1};

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("template_cipher_settings", IRIS_BENCH_SETTINGS);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
