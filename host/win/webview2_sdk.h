// The WebView2 SDK's header as mingw-w64 can compile it.
#pragma once

#include <windows.h>
#include <objidl.h>

#ifndef DECLSPEC_XFGVIRT
#define DECLSPEC_XFGVIRT(base, func)
#endif

#include <WebView2.h>
