// Runs a fixed set of inputs through a fuzz target ROUNDS times, round robin,
// without libFuzzer, and prints the target's CPU seconds, page faults and heap
// blocks and bytes per input (a first round is left out of the count). Each
// run gets a fresh copy of its input, as under libFuzzer. Linked by
// fuzz/replay.sh. Blocks and bytes are exact, so they compare across loads.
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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define REPLAY_COUNTS_BLOCKS 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

double Seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

// Counted by the sanitizer's allocator hooks (the replay is single-threaded).
uint64_t blocks = 0;
uint64_t bytes = 0;
bool counting = false;

#ifdef REPLAY_COUNTS_BLOCKS
void CountAllocation(const volatile void*, size_t size) {
  if (!counting) return;
  ++blocks;
  bytes += size;
}

void IgnoreFree(const volatile void*) {}
#endif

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
#ifdef REPLAY_COUNTS_BLOCKS
  __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
#endif
  rusage before{}, after{};
  for (int round = 0; round <= rounds; ++round) {
    if (round == 1) getrusage(RUSAGE_SELF, &before);
    for (const std::string& input : inputs) {
      auto copy = std::make_unique<uint8_t[]>(input.size());
      std::memcpy(copy.get(), input.data(), input.size());
      counting = round >= 1;
      LLVMFuzzerTestOneInput(copy.get(), input.size());
      counting = false;
    }
  }
  getrusage(RUSAGE_SELF, &after);
  const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                     Seconds(before.ru_stime);
  const double runs = double(rounds) * double(inputs.size());
  std::printf(
      "%zu inputs x %d rounds: %.2f CPU s, %.0f inputs a CPU second, %.1f page faults, %.1f heap blocks, "
      "%.0f heap bytes an input\n",
      inputs.size(), rounds, cpu, runs / cpu, double(after.ru_minflt - before.ru_minflt) / runs,
      double(blocks) / runs, double(bytes) / runs);
  return 0;
}
