// The WebView2 SDK includes this header by its Windows SDK name; mingw's is lower case.
#pragma once
#include <eventtoken.h>
