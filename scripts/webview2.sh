#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2, one pinned version) into the
# given folder of the build tree with the dotnet client, and prints the package's folder.
# Idempotent: a restored package is not asked for again.
set -euo pipefail
version=1.0.3719.77
dest=$(realpath -m "${1:?usage: webview2.sh FOLDER}")
pkg="$dest/packages/microsoft.web.webview2/$version"
if [ ! -f "$pkg/build/native/include/WebView2.h" ]; then
  command -v dotnet >/dev/null || { echo "webview2: the dotnet SDK is needed to restore the WebView2 SDK" >&2; exit 1; }
  mkdir -p "$dest"
  cat >"$dest/restore.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <!-- Only restores the native WebView2 SDK for the Windows build; nothing is compiled. -->
  <PropertyGroup><TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="$version" /></ItemGroup>
</Project>
PROJ
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 NUGET_PACKAGES="$dest/packages" \
    dotnet restore "$dest/restore.csproj" --verbosity quiet >&2
fi
# The SDK's header as mingw-w64 compiles it: the SDK marks its methods with MSVC's
# DECLSPEC_XFGVIRT, which mingw's headers lack. Written beside WebView2.h in the restored package.
wrapper="$pkg/build/native/include/webview2_sdk.h"
if [ ! -f "$wrapper" ]; then
  cat >"$wrapper" <<'HDR'
#pragma once
#include <windows.h>
#include <objidl.h>
#ifndef DECLSPEC_XFGVIRT
#define DECLSPEC_XFGVIRT(base, func)
#endif
#include <WebView2.h>
HDR
fi
echo "$pkg"
