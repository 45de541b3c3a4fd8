#include "tool/batch/batch.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <ostream>

#include "tool/app/render_icon.hpp"
#include "tool/app/root.hpp"
#include "tool/batch/batch_manifest.hpp"
#include "tool/batch/batch_signals.hpp"
#include "tool/batch/progress.hpp"
#include "tool/batch/shard_auto.hpp"
#include "tool/config/config_merge.hpp"
#include "tool/files/durable_files.hpp"
#include "tool/files/file_output.hpp"
#include "tool/files/process_limits.hpp"
#include "tool/files/syserr.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

// The help's description; the names of the scheduler's variables come from shard_auto.hpp.
std::string batchLong() {
  const auto var = [](std::string_view name) { return std::string(name); };
  return "Generate multiple identicons from a list of values in a text file.\n"
         "\n"
         "The input file should contain one value per line. Each value will be used to generate\n"
         "an identicon saved to the output directory. The filename will be based on the input\n"
         "value with special characters replaced, or with --name-by hash be the value's SHA-1.\n"
         "\n"
         "Uses concurrent processing with a worker pool for optimal performance. The number\n"
         "of concurrent workers can be controlled with the --concurrency flag.\n"
         "\n"
         "--shard K/N makes only the values of shard K of N, so that N runs given the same list\n"
         "split it with no overlap and no gap. --shard auto takes K and N from the job array that\n"
         "the run is a task of: " +
         var(kJobIndexVar) + " with " + var(kJobShardsVar) + " (set it to the Job's\n" +
         "completions) in a Kubernetes indexed Job, or else " + var(kSlurmIdVar) + " with\n" +
         var(kSlurmCountVar) + " in a Slurm array (less " + var(kSlurmMinVar) +
         " and divided by\n" + var(kSlurmStepVar) +
         " where they are set).\n"
         "\n"
         "Examples:\n"
         "  quiltmark batch users.txt --output-dir ./avatars\n"
         "  quiltmark batch emails.txt --output-dir ./avatars --format png --size 64\n"
         "  quiltmark batch large-list.txt --output-dir ./avatars --concurrency 8\n"
         "  quiltmark batch users.txt --output-dir ./avatars --shard auto";
}

struct BatchOptions {
  std::string outputDir;
  int concurrency = 1;
  std::optional<std::string> shard;
  std::string manifest;
  bool skipExisting = false;
  std::string nameBy = "value";
};

// The next job of the input, or none at the end.
Result<std::optional<batchJob>> nextJob(InputValues& input, JobMaker& maker, const Context& ctx) {
  for (;;) {
    auto value = input.Next(ctx);
    if (!value) return Fail(value.error());
    if (!*value) return std::optional<batchJob>();
    if (auto job = maker.Make(std::move(**value))) return job;
  }
}

// Makes the output directory and opens it. Every file is written through this one
// descriptor, so that the files land in the directory made here whatever happens to its path
// during the run. Temporaries that a killed run left there are removed.
Result<UniqueFd> openOutputDirectory(const std::string& path) {
  if (auto made = makeDirectories(path, 0755); !made) {
    return Fail(Wrap("failed to create output directory", made.error()));
  }
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    return Fail(Wrap("failed to create output directory", SystemError("open " + path, errno)));
  }
  RemoveStaleTemporaries(dir.get());
  return dir;
}

// What a run has made ready before it reads any value: its checked options, the generator
// and the output directory, open.
struct BatchSetup {
  size_t workers = 1;
  Shard shard;
  NameBy nameBy = NameBy::Value;
  OutputFormat output;
  int64_t size = 0;
  std::optional<Generator> generator;
  UniqueFd outputDir;
};

// Checks the options and makes what they call for, in the order their errors are reported.
Result<BatchSetup> prepareBatch(const Invocation& inv, const BatchOptions& opts) {
  if (opts.concurrency <= 0) {
    return Fail(Error("concurrency must be positive, got " + std::to_string(opts.concurrency)));
  }
  BatchSetup setup;
  setup.workers = static_cast<size_t>(opts.concurrency);
  if (opts.shard) {
    auto parsed =
        *opts.shard == kShardAuto ? ShardFromScheduler(ProcessEnv) : ParseShard(*opts.shard);
    if (!parsed) return Fail(parsed.error());
    setup.shard = *parsed;
  }
  auto nameBy = ParseNameBy(opts.nameBy);
  if (!nameBy) return Fail(nameBy.error());
  setup.nameBy = *nameBy;

  auto output = getOutputFormatFromConfig(inv.config);
  if (!output) return Fail(output.error());
  setup.output = *output;
  auto merged = populateConfigFromFlags(inv.config);
  if (!merged) return Fail(merged.error());
  setup.size = merged->size;

  auto generator = NewGeneratorWithConfig(merged->config, int64_t{100} * opts.concurrency);
  if (!generator) return Fail(Wrap("failed to create generator", generator.error()));
  setup.generator.emplace(std::move(*generator));

  auto outputDir = openOutputDirectory(opts.outputDir);
  if (!outputDir) return Fail(outputDir.error());
  setup.outputDir = std::move(*outputDir);
  return setup;
}

JobMaker newJobMaker(const BatchSetup& setup, const BatchOptions& opts, LineSink notices) {
  return JobMaker("." + setup.output.format.String(), opts.outputDir, setup.size, setup.shard,
                  std::move(notices), setup.nameBy);
}

// The number of jobs of an input that can be read twice (a file). It is read once before any
// icon is made: to count the jobs, to say which values get names of their own, and to find an
// over-long line; then it is opened again, to be read as a stream like any other. An input that
// is read once (standard input) reports as it goes, and has no count.
Result<std::optional<uint64_t>> countJobs(const std::string& inputFile, InputValues& input,
                                          const BatchSetup& setup, const BatchOptions& opts,
                                          const Context& ctx, const LineSink& report) {
  if (!input.Rereadable()) return std::optional<uint64_t>();
  JobMaker counter = newJobMaker(setup, opts, report);
  for (;;) {
    auto job = nextJob(input, counter, ctx);
    if (!job) return Fail(job.error());
    if (!*job) break;
  }
  auto again = InputValues::Open(inputFile);
  if (!again) return Fail(again.error());
  input = std::move(*again);
  return std::optional<uint64_t>(counter.Made());
}

// What a run did, for its report.
struct BatchResult {
  BatchOutcome outcome;
  Status manifestWritten;
  uint64_t made = 0;  // jobs of this run's share
};

// Runs the jobs of the input on the workers, with the progress display on a terminal, and
// writes the manifest when one is asked for.
Result<BatchResult> runJobs(const BatchSetup& setup, const BatchOptions& opts, InputValues& input,
                            std::optional<uint64_t> total, const Context& ctx,
                            const LineSink& report, std::unique_ptr<ProgressBar>& bar) {
  if (isTTY(stderr)) bar = createProgressBar(total ? static_cast<int64_t>(*total) : -1);
  const LineSink notices = [&](std::string_view line) {
    if (bar) {
      bar->PrintLine(line);
    } else {
      report(line);
    }
  };
  // Values that get names of their own were told of while counting.
  JobMaker maker = newJobMaker(setup, opts, total ? LineSink() : notices);
  const JobSource source = [&](const Context& c) { return nextJob(input, maker, c); };

  std::unique_ptr<Manifest> manifest;
  if (!opts.manifest.empty()) {
    auto opened = Manifest::Open(opts.manifest);
    if (!opened) return Fail(opened.error());
    manifest = std::move(*opened);
  }
  const JobObserver record = [&](const batchJob& job, const JobOutcome& outcome) {
    manifest->Record(job, outcome);
  };

  // No more workers than there are jobs, where that is known.
  const size_t workers =
      total ? static_cast<size_t>(std::min<uint64_t>(setup.workers, *total)) : setup.workers;
  const BatchWrite write{setup.outputDir.get(), *setup.generator, setup.output, opts.skipExisting};
  BatchResult result;
  result.outcome = processConcurrentJobs(ctx, source, write, workers, bar.get(), report,
                                         manifest ? record : JobObserver());
  result.manifestWritten = manifest ? manifest->Finish() : Status();
  result.made = maker.Made();
  return result;
}

// The summary of a run that was not interrupted, and its status.
Status reportBatch(std::ostream& err, const BatchOptions& opts, std::optional<uint64_t> total,
                   ProgressBar* bar, const BatchResult& result) {
  const BatchOutcome& outcome = result.outcome;
  if (bar != nullptr) bar->Close();
  if (outcome.halted) {
    err << "Stopping: the output directory takes no more files; ";
    if (total) {
      err << (*total - outcome.taken) << " values were not processed\n";
    } else {
      err << "the values after them were not processed\n";
    }
  }
  err << "Batch processing complete: " << outcome.counts.processed << " succeeded, ";
  if (opts.skipExisting) err << outcome.counts.skipped << " skipped, ";
  err << outcome.counts.failed << " failed\n";
  if (!result.manifestWritten) return result.manifestWritten;
  if (outcome.counts.failed > 0) return Fail(Error("some identicons failed to generate"));
  return {};
}

Status runConcurrentBatch(const Invocation& inv, const BatchOptions& opts) {
  auto setup = prepareBatch(inv, opts);
  if (!setup) return Fail(setup.error());

  const Context ctx = Context::WithCancel();
  auto signals = SignalCancel::Start(ctx);
  if (!signals) return Fail(signals.error());
  // Workers report from several threads; the stream takes one whole line at a time.
  std::mutex errMu;
  const LineSink report = [&](std::string_view line) {
    std::lock_guard lock(errMu);
    inv.err.write(line.data(), static_cast<std::streamsize>(line.size()));
    inv.err.flush();
  };

  const std::string& inputFile = inv.args.front();
  auto input = InputValues::Open(inputFile);
  if (!input) return Fail(input.error());
  auto total = countJobs(inputFile, *input, *setup, opts, ctx, report);
  if (!total) return Fail(total.error());
  if (*total == uint64_t{0}) {
    inv.err << "No valid entries found in input file\n";
    return {};
  }

  std::unique_ptr<ProgressBar> bar;
  auto result = runJobs(*setup, opts, *input, *total, ctx, report, bar);
  if (!result) return Fail(result.error());
  if (!result->outcome.status) {
    if (bar) bar->Close();
    return Fail(result->outcome.status.error());
  }
  if (!*total && result->made == 0) {
    if (bar) bar->Close();
    inv.err << "No valid entries found in input file\n";
    return result->manifestWritten;
  }
  return reportBatch(inv.err, opts, *total, bar.get(), *result);
}

}  // namespace

Result<std::vector<uint8_t>> renderJob(const batchJob& job, const Generator& generator,
                                       const OutputFormat& output) {
  auto icon = generator.Generate(Context::Background(), job.value, job.size);
  if (!icon) return Fail(Wrap("failed to generate identicon", icon.error()));
  auto bytes = renderIcon(*icon, output);
  if (!bytes) return Fail(Wrap("failed to render " + output.format.String(), bytes.error()));
  return bytes;
}

size_t maxWaitingFiles() {
  // Far more than arrive during one flush of the file system.
  constexpr size_t kMost = 4096;
  // Descriptors kept for everything else (standard streams, the input file, libraries).
  constexpr rlim_t kReserved = 64;
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return kMost;
  if (lim.rlim_cur <= kReserved) return 1;
  // Half of what is left: a second descriptor is briefly open while a file is being
  // replaced, and other threads may open files too.
  return std::clamp<size_t>(static_cast<size_t>(lim.rlim_cur - kReserved) / 2, 1, kMost);
}

namespace {

// Grows the process's table of descriptors once, to room for `count` of them. Left to grow as
// files are opened, it would double several times during a run, and with threads running every
// file opened meanwhile waits for each of those (the old table is freed only once no thread can
// still be reading it).
void reserveDescriptors(int anyFd, size_t count) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == 0) return;
  const rlim_t highest = std::min<rlim_t>(count, lim.rlim_cur - 1);
  const int fd = ::fcntl(anyFd, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (fd >= 0) ::close(fd);  // the table keeps its size
}

// Renders each job and writes its file; a job's outcome is known once its file's name is
// durable.
class DurableFileRunner final : public JobRunner {
 public:
  DurableFileRunner(const BatchWrite& write, Flusher& flusher, size_t maxOpen, const JobDone& done)
      : write_(write),
        done_(done),
        files_(write.outputDirFd, flusher, maxOpen,
               [this](size_t id, Status st, bool noMoreFiles, uint64_t bytes) {
                 if (!st) st = Fail(Wrap("failed to write file", st.error()));
                 const JobFailure failure = noMoreFiles ? JobFailure::EndsRun : JobFailure::JobOnly;
                 done_(writtenJob(id), JobOutcome{std::move(st), failure, false, bytes});
               }) {}

  void Start(const batchJob& job) override {
    // A file there before the run is kept; a value that comes again is made again, as
    // without --skip-existing, whether or not its first file is in place yet.
    if (write_.skipExisting && !job.repeat && exists(job.fileName)) {
      done_(job, JobOutcome{{}, JobFailure::JobOnly, true, 0});
      return;
    }
    auto bytes = renderJob(job, write_.generator, write_.output);
    if (!bytes) {
      done_(job, JobOutcome{Fail(bytes.error())});
      return;
    }
    writing_.push_back(&job);
    files_.Write(firstId_ + writing_.size() - 1, job.fileName, *bytes);
  }
  void Finish() override { files_.Finish(); }

 private:
  bool exists(const std::string& name) const {
    struct stat st {};
    return ::fstatat(write_.outputDirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // The job of the file with this id, which is reported once; the jobs before the oldest one
  // still being written are let go of.
  const batchJob& writtenJob(size_t id) {
    const batchJob* job = std::exchange(writing_[id - firstId_], nullptr);
    while (!writing_.empty() && writing_.front() == nullptr) {
      writing_.pop_front();
      ++firstId_;
    }
    return *job;
  }

  const BatchWrite& write_;
  const JobDone& done_;
  // The jobs whose files are written and not yet reported; a file's id is the number of files
  // this runner wrote before it.
  std::deque<const batchJob*> writing_;
  size_t firstId_ = 0;  // the id of writing_.front()
  DurableFiles files_;  // reports through writtenJob, so it is made after the table
};

}  // namespace

BatchOutcome processConcurrentJobs(const Context& ctx, const JobSource& source,
                                   const BatchWrite& write, size_t workers, ProgressBar* bar,
                                   const LineSink& report, const JobObserver& observer) {
  raiseOpenFileLimit();
  const size_t maxOpen = std::max<size_t>(maxWaitingFiles() / workers, 1);
  // The waiting files, and as many again for the standard streams, the input, files being
  // replaced and whatever else is open.
  reserveDescriptors(write.outputDirFd, 2 * maxOpen * workers + 64);
  // With a processor to spare, the names are given on a thread of their own.
  Flusher flusher(write.outputDirFd, workers < static_cast<size_t>(defaultConcurrency()));
  return runJobPool(
      ctx, source, workers, bar,
      [&](const JobDone& done) {
        return std::make_unique<DurableFileRunner>(write, flusher, maxOpen, done);
      },
      report, observer);
}

Status makeDirectories(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(SystemError("mkdir " + path, ENOTDIR));
  }
  // Parents first; a trailing separator is not an element of its own.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    if (auto parent = makeDirectories(path.substr(0, slash), mode); !parent) return parent;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Made meanwhile by someone else, or "." / ".." style names that exist after all.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(SystemError("mkdir " + path, err));
  }
  return {};
}

void registerBatchCommand(Tool& tool) {
  auto opts = std::make_shared<BatchOptions>();
  const int processors = defaultConcurrency();
  opts->concurrency = processors;
  // Help shows this machine's count; texts made for other machines say what it is.
  auto concurrencyHelp = [](const std::string& workers) {
    return "Number of concurrent workers (default: " + workers + ")";
  };
  CLI::App* cmd = tool.AddCommand({
      .use = "batch <input-file>",
      .shortDesc = "Generate multiple identicons from a list using concurrent processing",
      .longDesc = batchLong(),
      .exactArgs = 1,
      .requiredFlags = {"output-dir"},
      .action = [opts](const Invocation& inv) { return runConcurrentBatch(inv, *opts); },
      .args = ArgCompletion::Files,
      .optionNotes = {{.name = "output-dir", .completes = ValueCompletion::Directories},
                      {.name = "concurrency",
                       .portableHelp = concurrencyHelp("number of logical processors")},
                      {.name = "manifest", .completes = ValueCompletion::Files},
                      {.name = "name-by",
                       .completes = ValueCompletion::Choices,
                       .choices = {"value", "hash"}}},
  });
  cmd->add_option("-d,--output-dir", opts->outputDir,
                  "Output directory for generated identicons (required)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_option("-c,--concurrency", opts->concurrency,
                  concurrencyHelp(std::to_string(processors)))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_option("--shard", opts->shard,
                  "Make only shard K of N (K/N, 0 <= K < N; auto: from the job array's "
                  "variables): N runs given the same list split it between them")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_option("--manifest", opts->manifest,
                  "Write a JSON line for every value to this file (- for standard output)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cmd->add_flag("--skip-existing", opts->skipExisting,
                "Leave files that already exist as they are and count them as skipped");
  cmd->add_option("--name-by", opts->nameBy,
                  "How files are named: value (after the value) or hash (the value's SHA-1 in hex)")
      ->capture_default_str()
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace quiltmark::cli
