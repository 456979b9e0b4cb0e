// Runs a fixed set of inputs through a fuzz target ROUNDS times, round robin,
// without libFuzzer, and prints the target's CPU seconds and page faults per
// input (a first round is left out of the count). Each run gets a fresh copy
// of its input, as under libFuzzer. Linked by fuzz/replay.sh.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

double Seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<std::string> inputs;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  rusage before{}, after{};
  for (int round = 0; round <= rounds; ++round) {
    if (round == 1) getrusage(RUSAGE_SELF, &before);
    for (const std::string& input : inputs) {
      auto copy = std::make_unique<uint8_t[]>(input.size());
      std::memcpy(copy.get(), input.data(), input.size());
      LLVMFuzzerTestOneInput(copy.get(), input.size());
    }
  }
  getrusage(RUSAGE_SELF, &after);
  const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                     Seconds(before.ru_stime);
  const double runs = double(rounds) * double(inputs.size());
  std::printf("%zu inputs x %d rounds: %.2f CPU s, %.0f inputs a CPU second, %.1f page faults an input\n",
              inputs.size(), rounds, cpu, runs / cpu, double(after.ru_minflt - before.ru_minflt) / runs);
  return 0;
}
