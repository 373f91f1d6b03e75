#pragma once

struct GeoSettings;

// The desktop application, run by the program's entry from the module it loads. It returns
// the application's exit status.
extern "C" int hopscope_desktop_main(int& argc, char** argv, const GeoSettings& geo);
