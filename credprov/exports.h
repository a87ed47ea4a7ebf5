// The library's two exported entry points, as the logon interface finds them by name.
#pragma once

#include "platform/com/com_types.h"

extern "C" {

// A class object for `rclsid` seen as `riid` in *ppv; CLASS_E_CLASSNOTAVAILABLE for any class but
// the provider's.
__attribute__((visibility("default"))) Platform::Com::HRESULT DllGetClassObject(Platform::Com::REFCLSID rclsid,
                                                                                Platform::Com::REFIID riid,
                                                                                void** ppv);

// S_FALSE while providers, tiles, server locks or logon threads of the library exist, else S_OK.
__attribute__((visibility("default"))) Platform::Com::HRESULT DllCanUnloadNow();

}

// Their types, for a program that loads the library.
using DllGetClassObjectFunction = Platform::Com::HRESULT (*)(Platform::Com::REFCLSID, Platform::Com::REFIID, void**);
using DllCanUnloadNowFunction = Platform::Com::HRESULT (*)();
