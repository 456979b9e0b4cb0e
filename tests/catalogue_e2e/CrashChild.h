// The crash test's child program: this test binary started again with
// "--crash-child" runs the real program and reports what it does.
#pragma once

namespace e2e {

// argv[1] is "--crash-child"; returns the exit status.
int RunCrashChild(int argc, char** argv);

}  // namespace e2e
