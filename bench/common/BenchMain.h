#pragma once

#include <benchmark/benchmark.h>

// The main() of a benchmark program: the Qt application object that its benchmarks need
// (QCoreApplication, or QApplication for widgets), then Google Benchmark's own steps. An
// argument that neither knows ends the program with status 1.
template <typename Application> int benchMain(int argc, char** argv)
{
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
