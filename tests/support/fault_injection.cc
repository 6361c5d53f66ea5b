/*
 * Turns a choice of fault kinds into libfiu failure points and switches them on in a running
 * process. FaultKindsFromEnvironment filters and reweights the built-in table; its list can go to
 * DescribeFaultKinds for the report and to EnableFaults, which runs fiu-ctrl in a child and waits
 * for it. The target has to be started with the variables from FiuEnvironment first, and
 * EnableFaults needs the same FIFO prefix, or fiu-ctrl cannot reach it.
 */
#include "support/fault_injection.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace support {

namespace {

// Where Debian's libfiu0 puts its preloads, and fiu-utils its control script.
constexpr const char* kFiuPreloadDir = "/usr/lib/fiu";
constexpr const char* kFiuCtrl = "/usr/bin/fiu-ctrl";

std::vector<FaultKind> DefaultKinds() {
  // Probabilities per call: each upload makes a few dozen writes and opens,
  // a handful of syncs and thousands of allocations.
  return {
      {"write", {"posix/io/rw/write", "posix/io/rw/pwrite", "posix/io/rw/writev"}, 0.01},
      {"sync", {"posix/io/sync/fsync", "posix/io/sync/fdatasync", "posix/io/sync/syncfs"}, 0.03},
      {"open", {"posix/io/oc/open", "posix/io/dir/mkdir", "posix/stdio/oc/fopen"}, 0.01},
      {"alloc", {"libc/mm/malloc", "libc/mm/calloc", "libc/mm/realloc"}, 0.00002},
      // No failure point: the test's kill -9 rounds.
      {"kill", {}, 1},
  };
}

}  // namespace

// Both "none" and an error return an empty list, so the caller tells them apart by `*error`, which
// is written only on failure.
std::vector<FaultKind> FaultKindsFromEnvironment(std::string* error) {
  const std::vector<FaultKind> all = DefaultKinds();
  const char* text = std::getenv("QUELLIN_FAULT_KINDS");
  if (!text || !*text) return all;
  std::vector<FaultKind> chosen;
  if (std::string(text) == "none") return chosen;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    if (item.empty()) continue;
    std::string name = item;
    std::string probability;
    // "sync=0.1" splits into sync and 0.1; "sync" and "sync=" both leave the probability text
    // empty and keep the default.
    if (auto eq = item.find('='); eq != std::string::npos) {
      name = item.substr(0, eq);
      probability = item.substr(eq + 1);
    }
    const FaultKind* kind = nullptr;
    for (const auto& k : all)
      if (k.name == name) kind = &k;
    if (!kind) {
      *error = "unknown fault kind \"" + name + "\" (kinds: write, sync, open, alloc, kill, or none)";
      return {};
    }
    FaultKind picked = *kind;
    if (!probability.empty()) {
      char* end = nullptr;
      picked.probability = std::strtod(probability.c_str(), &end);
      // The range test is negated so that NaN, which compares false with both bounds, is refused
      // too. For "0.1x" strtod stops at the x, so `*end` is not the terminator.
      if (*end != '\0' || !(picked.probability > 0 && picked.probability <= 1)) {
        *error = "bad probability \"" + probability + "\" for " + name + " (0 < p <= 1)";
        return {};
      }
    }
    chosen.push_back(picked);
  }
  return chosen;
}

std::string DescribeFaultKinds(const std::vector<FaultKind>& kinds) {
  if (kinds.empty()) return "none";
  std::string out;
  for (const auto& k : kinds) {
    if (!out.empty()) out += ",";
    std::ostringstream p;
    // The stream prints alloc's 0.00002 as 2e-05, a form strtod reads back if the text is reused
    // in QUELLIN_FAULT_KINDS.
    p << k.probability;
    out += k.points.empty() ? k.name : k.name + "=" + p.str();
  }
  return out;
}

bool FiuInstalled() {
  // The dynamic loader only warns about a preload it cannot find and runs the program anyway, so a
  // missing library would mean a run without faults, not a failed start.
  return access((std::string(kFiuPreloadDir) + "/fiu_posix_preload.so").c_str(), R_OK) == 0 &&
         access((std::string(kFiuPreloadDir) + "/fiu_run_preload.so").c_str(), R_OK) == 0 &&
         access(kFiuCtrl, X_OK) == 0;
}

std::vector<std::string> FiuEnvironment(const std::string& fifo_prefix, const std::string& extra_preload,
                                        unsigned seed, double child_alloc) {
  const std::string dir = kFiuPreloadDir;
  std::vector<std::string> env = {
      "LD_PRELOAD=" + dir + "/fiu_run_preload.so " + dir + "/fiu_posix_preload.so " + extra_preload,
      "FIU_CTRL_FIFO=" + fifo_prefix,
      "FIU_ENABLE=",
      "QUELLIN_FAULT_SEED=" + std::to_string(seed),
  };
  if (child_alloc > 0) {
    // std::to_string would keep six decimals and turn 0.0000001 into zero; the stream keeps small
    // probabilities.
    std::ostringstream p;
    p << child_alloc;
    env.push_back("QUELLIN_FAULT_CHILD_ALLOC=" + p.str());
  }
  return env;
}

std::string EnableFaults(pid_t pid, const std::string& fifo_prefix, const std::vector<FaultKind>& kinds) {
  std::vector<std::string> args = {kFiuCtrl, "-f", fifo_prefix};
  for (const auto& kind : kinds) {
    for (const auto& point : kind.points) {
      std::ostringstream command;
      command << "enable_random name=" << point << ",probability=" << kind.probability;
      args.push_back("-c");
      args.push_back(command.str());
    }
  }
  // The three are the script, -f and the prefix, so a list holding just kill returns here without
  // starting fiu-ctrl.
  if (args.size() == 3) return "";  // no failure point to enable
  args.push_back(std::to_string(pid));
  pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kFiuCtrl, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "fiu-ctrl: wait failed";
  // A failed execv arrives here as status 127, and a script ended by a signal is reported as -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "fiu-ctrl ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return "";
}

}  // namespace support
