// The tile's COM objects: interfaces, class object, usage scenarios, field table and field access.
#include "tile_test_support.h"

#include "credprov/exports.h"
#include "credprov/provider.h"
#include "credprov/tile_bitmap.h"

using namespace TileTest;

namespace {

// An interface id that none of the tile's objects implements, used to reach the refusal paths.
constexpr IID kForeignIid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// QueryInterface of one object: IUnknown and its own interface give the object (counted), any other
// interface E_NOINTERFACE and null, a null ppv E_INVALIDARG.
void CheckQueryInterface(IUnknown& object, REFIID own, const char* what)
{
    struct Row {
        const IID* iid;
        HRESULT expected;
    };
    const Row rows[] = {{&IID_IUnknown, S_OK}, {&own, S_OK}, {&kForeignIid, E_NOINTERFACE}};
    // AddRef returns the new count, so one less is the count on entry, and the matching Release
    // restores it. Each successful QueryInterface must add one, which the Release in the loop
    // checks by expecting to fall back to held.
    const ULONG held = object.AddRef() - 1;
    object.Release();
    for (const Row& row : rows) {
        // out starts non-null so the test can see that a refused QueryInterface writes null and
        // does not leave the old value.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(object.QueryInterface(*row.iid, &out), row.expected) << what;
        if (row.expected == S_OK) {
            EXPECT_NE(out, nullptr) << what;
            EXPECT_EQ(object.Release(), held) << what << ": QueryInterface adds one count";
        } else {
            EXPECT_EQ(out, nullptr) << what;
        }
    }
    // A null out pointer is refused before any interface is looked up, even for IUnknown.
    EXPECT_EQ(object.QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG) << what;
}

}  // namespace

class ComObjects : public TileFixture {};

TEST_F(ComObjects, QueryInterfaceOfTheThreeClasses)
{
    IClassFactory* factory = nullptr;
    // The provider's class with the factory interface gives the class factory, with one reference
    // owned by this test.
    ASSERT_EQ(DllGetClassObject(CLSID_Logtile, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    CheckQueryInterface(*factory, IID_IClassFactory, "class factory");

    ICredentialProvider* provider = nullptr;
    // CreateInstance with no outer object makes a provider. It needs a usage scenario before
    // GetCredentialAt hands out its tile.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
    CheckQueryInterface(*provider, IID_ICredentialProvider, "provider");
    ASSERT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
    ICredentialProviderCredential* credential = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &credential), S_OK);
    CheckQueryInterface(*credential, IID_ICredentialProviderCredential, "credential");

    // While any of these objects lives, the library reports that it cannot unload. After the last
    // Release it reports S_OK.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // Release returns the remaining count. Here the tile goes only when the provider's own count
    // reaches 0 on the next line.
    EXPECT_EQ(credential->Release(), 1u);  // the provider still holds the tile
    EXPECT_EQ(provider->Release(), 0u);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ComObjects, ClassObjectRefusesOtherClassesAndAggregation)
{
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(kForeignIid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    // A known class asked for an unsupported interface gives E_NOINTERFACE, and out is left null.
    EXPECT_EQ(DllGetClassObject(CLSID_Logtile, kForeignIid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_Logtile, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ComPtr<IClassFactory> owned(factory);
    // Passing any outer object asks for aggregation, which CreateInstance refuses with
    // CLASS_E_NOAGGREGATION.
    CallerOwnedObject<IUnknown> outer(IID_IUnknown);
    out = nullptr;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_ICredentialProvider, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, kForeignIid, &out), E_NOINTERFACE);
    EXPECT_EQ(ObjectCount(), 0);  // the refused provider is gone again

    // Server locks keep the library loaded.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // A server lock alone keeps DllCanUnloadNow at S_FALSE; LockServer(FALSE) undoes it.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ComObjects, UsageScenarios)
{
    struct Row {
        std::int32_t scenario;
        HRESULT expected;
        bool hasTile;
    };
    // Scenarios are cast from plain integers so that values outside the enumeration can be passed:
    // 1, 2 and 4 are accepted and give a tile, 3 gives E_NOTIMPL, and -1, 0, 5 and 6 give
    // E_INVALIDARG. No refused scenario leaves a tile.
    const Row rows[] = {
        {-1, E_INVALIDARG, false}, {0, E_INVALIDARG, false}, {1, S_OK, true},        {2, S_OK, true},
        {3, E_NOTIMPL, false},     {4, S_OK, true},          {5, E_INVALIDARG, false}, {6, E_INVALIDARG, false},
    };
    for (const Row& row : rows) {
        // Each row makes a new provider, so a tile from one row cannot show up in the next.
        ComPtr<ICredentialProvider> provider(new BTProvider);
        EXPECT_EQ(provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(row.scenario), 0),
                  row.expected)
            << row.scenario;
        ICredentialProviderCredential* credential = nullptr;
        EXPECT_EQ(provider->GetCredentialAt(0, &credential) == S_OK, row.hasTile) << row.scenario;
        // Only a tile that was handed out is released; on failure credential stays null.
        if (credential) credential->Release();
    }
}

TEST_F(ComObjects, ScenarioSetTwiceReplacesTheTileAndKeepsTheEvents)
{
    ProviderEvents events;
    ComPtr<ICredentialProvider> provider(new BTProvider);
    ASSERT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
    // The context 77 is what the provider passes back when it reports a credential change, which
    // is checked below.
    ASSERT_EQ(provider->Advise(&events, 77), S_OK);
    // Provider and tile make two live objects. Setting a second scenario swaps the tile and does
    // not add another.
    EXPECT_EQ(ObjectCount(), 2);
    ASSERT_EQ(provider->SetUsageScenario(CPUS_UNLOCK_WORKSTATION, 0), S_OK);
    EXPECT_EQ(ObjectCount(), 2) << "the first tile is released";

    ICredentialProviderCredential* raw = nullptr;
    ASSERT_EQ(provider->GetCredentialAt(0, &raw), S_OK);
    ComPtr<ICredentialProviderCredential> credential(raw);
    // ReceiveLogon on the concrete tile makes the provider report a change to the events. They
    // still get context 77 after the swap, so the advice survived the second scenario.
    static_cast<BTCredential*>(raw)->ReceiveLogon("user", "pw");
    EXPECT_EQ(events.Contexts(), std::vector<UINT_PTR>{77});
    EXPECT_EQ(provider->UnAdvise(), S_OK);
    // After UnAdvise the events' count is back to 0, so the provider no longer holds them.
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(ComObjects, ProviderCountsAndIndexes)
{
    ComPtr<ICredentialProvider> provider(new BTProvider);
    // credential starts non-null so that the null written by the refusal can be seen.
    ICredentialProviderCredential* credential = reinterpret_cast<ICredentialProviderCredential*>(0x1);
    EXPECT_EQ(provider->GetCredentialAt(0, &credential), E_INVALIDARG) << "no scenario set yet";
    EXPECT_EQ(credential, nullptr);
    ASSERT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);

    DWORD count = 0, defaultIndex = 9;
    BOOL autoLogon = TRUE;
    // With the logon scenario there is one tile, which is the default. autoLogon is written as
    // FALSE even though it was passed in as TRUE.
    ASSERT_EQ(provider->GetCredentialCount(&count, &defaultIndex, &autoLogon), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(defaultIndex, 0u);
    EXPECT_EQ(autoLogon, FALSE);
    EXPECT_EQ(provider->GetFieldDescriptorCount(&count), S_OK);
    // Seven descriptors, matching ids 0 to 6 in the table checked next.
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(provider->GetCredentialAt(1, &credential), E_INVALIDARG);
    EXPECT_EQ(provider->GetCredentialAt(0, nullptr), E_INVALIDARG);
    // Setting a serialization is not supported and is refused even for a null argument.
    EXPECT_EQ(provider->SetSerialization(nullptr), E_NOTIMPL);
}

TEST_F(ComObjects, FieldDescriptorsCopyTheTable)
{
    struct Row {
        DWORD id;
        CREDENTIAL_PROVIDER_FIELD_TYPE type;
        const char16_t* label;
    };
    const Row rows[] = {
        {0, CPFT_TILE_IMAGE, u"Image"},     {1, CPFT_LARGE_TEXT, u"LargeText"},   {2, CPFT_SMALL_TEXT, u"SmallText"},
        {3, CPFT_EDIT_TEXT, u"User ID"},    {4, CPFT_PASSWORD_TEXT, u"Password"}, {5, CPFT_SUBMIT_BUTTON, u"Submit"},
        {6, CPFT_COMMAND_LINK, u"CommandLink"},
    };
    ComPtr<ICredentialProvider> provider(new BTProvider);
    for (const Row& row : rows) {
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
        ASSERT_EQ(provider->GetFieldDescriptorAt(row.id, &d), S_OK);
        EXPECT_EQ(d->dwFieldID, row.id);
        EXPECT_EQ(d->cpft, row.type) << row.id;
        // The label is compared as UTF-16. The descriptor and its label are separate task
        // allocator blocks, and the caller frees both.
        EXPECT_EQ(std::u16string(d->pszLabel), row.label);
        EXPECT_EQ(d->guidFieldType, GUID_NULL);
        CoTaskMemFree(d->pszLabel);
        CoTaskMemFree(d);
    }
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* d = nullptr;
    EXPECT_EQ(provider->GetFieldDescriptorAt(7, &d), E_INVALIDARG);
    EXPECT_EQ(provider->GetFieldDescriptorAt(0, nullptr), E_INVALIDARG);

    // Either allocation failing frees the other and leaves null.
    for (int nth : {1, 2}) {
        // FailTaskAllocation(n) makes the nth task allocation fail, so rows 1 and 2 fail each of
        // the descriptor's two allocations in turn.
        FailTaskAllocation(nth);
        d = reinterpret_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(0x1);
        EXPECT_EQ(provider->GetFieldDescriptorAt(3, &d), E_OUTOFMEMORY) << nth;
        // Whichever allocation fails, the out pointer set to 0x1 is overwritten with null.
        EXPECT_EQ(d, nullptr);
    }
}

TEST_F(ComObjects, TileCreationFailsCleanlyWhenAnyCopyFails)
{
    // Seven label copies and six initial strings: each one failing in turn.
    for (int nth = 1; nth <= 13; ++nth) {
        ComPtr<ICredentialProvider> provider(new BTProvider);
        // The failure is armed just before the scenario is set and disarmed right after, so the
        // steps that follow allocate normally.
        FailTaskAllocation(nth);
        EXPECT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), E_OUTOFMEMORY) << nth;
        FailTaskAllocation(0);
        ICredentialProviderCredential* credential = nullptr;
        // A failed scenario keeps no partly built tile, so GetCredentialAt refuses.
        EXPECT_EQ(provider->GetCredentialAt(0, &credential), E_INVALIDARG) << "no tile is kept";
    }
}

TEST_F(ComObjects, FieldStatesAndStrings)
{
    struct Row {
        DWORD id;
        CREDENTIAL_PROVIDER_FIELD_STATE display;
        CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive;
        const char16_t* text;
    };
    // Only the password field 4 starts focused, and the user id and password fields 3 and 4 start
    // empty. Field 0, the image, reads as "(null)", and its string call is refused below.
    const Row rows[] = {
        {0, CPFS_DISPLAY_IN_BOTH, CPFIS_NONE, u"(null)"},
        {1, CPFS_DISPLAY_IN_BOTH, CPFIS_NONE, u"홍채인증 로그온"},
        {2, CPFS_DISPLAY_IN_DESELECTED_TILE, CPFIS_NONE, u""},
        {3, CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE, u""},
        {4, CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_FOCUSED, u""},
        {5, CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE, u"Submit"},
        {6, CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE, u"홍채인증 화면"},
    };
    Tile tile = MakeTile(CPUS_LOGON);
    for (const Row& row : rows) {
        CREDENTIAL_PROVIDER_FIELD_STATE display{};
        CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive{};
        ASSERT_EQ(tile.credential->GetFieldState(row.id, &display, &interactive), S_OK);
        EXPECT_EQ(display, row.display) << row.id;
        EXPECT_EQ(interactive, row.interactive) << row.id;
        EXPECT_EQ(FieldString(*tile.credential, row.id), row.text) << row.id;
    }
    CREDENTIAL_PROVIDER_FIELD_STATE display{};
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE interactive{};
    EXPECT_EQ(tile.credential->GetFieldState(7, &display, &interactive), E_INVALIDARG);
    EXPECT_EQ(tile.credential->GetFieldState(1, nullptr, &interactive), E_INVALIDARG);
    LPWSTR value = reinterpret_cast<LPWSTR>(0x1);
    // The image field has no string. The refusal still writes null to value, which starts at 0x1
    // so that the write can be seen.
    EXPECT_EQ(tile.credential->GetStringValue(0, &value), E_INVALIDARG);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(tile.credential->GetStringValue(7, &value), E_INVALIDARG);
    EXPECT_EQ(tile.credential->GetStringValue(1, nullptr), E_INVALIDARG);
}

TEST_F(ComObjects, OnlyTheEditFieldsTakeStrings)
{
    Tile tile = MakeTile(CPUS_LOGON);
    for (DWORD id = 0; id < 8; ++id) {
        // Only ids 3 and 4, the user id and password fields in the descriptor table, take text. Id
        // 7 is past the table's end and is refused as well.
        const HRESULT expected = (id == 3 || id == 4) ? S_OK : E_INVALIDARG;
        EXPECT_EQ(tile.credential->SetStringValue(id, u"typed"), expected) << id;
    }
    EXPECT_EQ(FieldString(*tile.credential, 3), u"typed");
    EXPECT_EQ(FieldString(*tile.credential, 4), u"typed");
    EXPECT_EQ(FieldString(*tile.credential, 1), u"홍채인증 로그온");
    EXPECT_EQ(tile.credential->SetStringValue(3, nullptr), E_INVALIDARG);
    EXPECT_EQ(FieldString(*tile.credential, 3), u"(null)");
}

TEST_F(ComObjects, BitmapSubmitButtonAndTheFieldsTheTileLacks)
{
    Tile tile = MakeTile(CPUS_LOGON);
    HBITMAP bitmap = nullptr;
    ASSERT_EQ(tile.credential->GetBitmapValue(0, &bitmap), S_OK);
    // The tile image is 272 by 238 pixels at 24 bits per pixel, and its width equals
    // kTileBitmapWidth. The caller owns the bitmap and deletes it.
    EXPECT_EQ(bitmap->width, kTileBitmapWidth);
    EXPECT_EQ(bitmap->width, 272);
    EXPECT_EQ(bitmap->height, 238);
    EXPECT_EQ(bitmap->bitsPerPixel, 24);
    DeleteObject(bitmap);
    EXPECT_EQ(tile.credential->GetBitmapValue(1, &bitmap), E_INVALIDARG);
    EXPECT_EQ(tile.credential->GetBitmapValue(0, nullptr), E_INVALIDARG);

    DWORD adjacent = 0;
    EXPECT_EQ(tile.credential->GetSubmitButtonValue(5, &adjacent), S_OK);
    // The submit button, field 5, is placed next to field 4, the password field. Asking about any
    // other field is refused.
    EXPECT_EQ(adjacent, 4u);
    EXPECT_EQ(tile.credential->GetSubmitButtonValue(4, &adjacent), E_INVALIDARG);
    EXPECT_EQ(tile.credential->GetSubmitButtonValue(5, nullptr), E_INVALIDARG);

    BOOL checked = FALSE;
    LPWSTR label = nullptr;
    DWORD items = 0, selected = 0;
    // The tile has no checkbox or combo box fields, so every id is refused for them. Id 6 is the
    // command link, which accepts a click, so it is left out of the click check.
    for (DWORD id = 0; id < 7; ++id) {
        EXPECT_EQ(tile.credential->GetCheckboxValue(id, &checked, &label), E_INVALIDARG);
        EXPECT_EQ(tile.credential->SetCheckboxValue(id, TRUE), E_INVALIDARG);
        EXPECT_EQ(tile.credential->GetComboBoxValueCount(id, &items, &selected), E_INVALIDARG);
        EXPECT_EQ(tile.credential->GetComboBoxValueAt(id, 0, &label), E_INVALIDARG);
        EXPECT_EQ(tile.credential->SetComboBoxSelectedValue(id, 0), E_INVALIDARG);
        if (id != 6) { EXPECT_EQ(tile.credential->CommandLinkClicked(id), E_INVALIDARG) << id; }
    }
}
