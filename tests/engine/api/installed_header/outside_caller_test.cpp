// The engine's installed header on its own: a caller that sees no other header of the project declares a
// listener, fills the records and makes the engine ready without a preview target (null being the only
// preview such a caller can pass).
#include <gtest/gtest.h>
#include <iris-logon/vextor3_api.h>

namespace {

class OutsideListener : public CVextor3Listener {
public:
    void OnCorvaneTemplate(const TEMPLATE_INFO*, void*) override { ++calls; }
    void OnSelectedImage(const IRIS_IMAGE_INFO*, void*) override { ++calls; }
    void OnDeviceRemoved(void*) override { ++calls; }
    int calls = 0;
};

TEST(InstalledHeader, ACallerOutsideTheTreeUsesTheEngineWithoutAPreview)
{
    int major = 0, minor = -1, patch = -1;
    char text[41];
    Vextor3_Version(&major, &minor, &patch, text);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(Vextor3_GetTemplateSize(VEXTOR3_TEMPLATE_MATCH), 7536);

    OutsideListener listener;
    VEXTOR_CREATE_PARAM param{static_cast<int32_t>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &listener, 0, &listener};
    EXPECT_EQ(Vextor3_Create(&param), VEXTOR3_OK);
    EXPECT_EQ(Vextor3_Create(&param), VEXTOR3_E_NOT_READY);
    Vextor3_Destroy();
    EXPECT_EQ(listener.calls, 0);

    uint8_t bytes[4] = {};
    const IRIS_TEMPLATE empty{static_cast<int32_t>(sizeof(IRIS_TEMPLATE)), bytes, 0};
    EXPECT_EQ(Vextor3_Compare(&empty, &empty, &empty, nullptr), VEXTOR3_E_BAD_MATCH_TEMPLATE);
}

}  // namespace
