#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

// One kind of injected failure: the libfiu failure points it enables and the
// probability with which each call through them fails.
struct FaultKind {
  std::string name;  // write, sync, open, alloc; kill has no points (the test's kill -9 rounds)
  std::vector<std::string> points;
  double probability = 0;
};

// The kinds of a run, from QUELLIN_FAULT_KINDS: a comma list of kind names,
// each optionally with its probability ("write,sync=0.1"); unset means every
// kind at its default probability, "none" a run without faults. An unknown
// name or a bad probability is put in `*error`.
std::vector<FaultKind> FaultKindsFromEnvironment(std::string* error);
// "write=0.01,sync=0.03" for the report of a run.
std::string DescribeFaultKinds(const std::vector<FaultKind>& kinds);

// True when Debian's libfiu (libfiu-dev, fiu-utils) is installed: the POSIX
// preload and fiu-ctrl.
bool FiuInstalled();

// The environment under which the service runs as `fiu-run -x` would start
// it (libfiu's run and POSIX preloads, remote control through FIFOs named
// `fifo_prefix`-<pid>), with `extra_preload` loaded after them and its
// random failures seeded with `seed`. No failure point is enabled yet in the
// service; helper processes it runs of itself fail allocations from their
// start with probability `child_alloc` (none when 0).
std::vector<std::string> FiuEnvironment(const std::string& fifo_prefix, const std::string& extra_preload,
                                        unsigned seed, double child_alloc = 0);

// Enables every point of `kinds` with its probability in the running process
// `pid` through fiu-ctrl; "" on success, else what failed.
std::string EnableFaults(pid_t pid, const std::string& fifo_prefix, const std::vector<FaultKind>& kinds);

}  // namespace support
