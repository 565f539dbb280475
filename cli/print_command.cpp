// vesko print and vesko queues: the hits on a printer queue of CUPS or into a
// file, and the queues there.
#include "print_command.h"

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "append_journal.h"
#include "article.h"
#include "command_support.h"
#include "print_layout.h"
#include "register_files.h"
#include "spooler.h"

namespace vesko::cli {

namespace {

constexpr const char* kPrintUsage =
    "Aufruf: vesko print REGISTER [SUCHOPTIONEN] [--queue DRUCKER | --output DATEI]\n"
    "Durchsucht das Register wie „vesko search“ und druckt die Treffer mit Anfrage,\n"
    "Seitenfuß und Seitenvorschub auf dem Standarddrucker von CUPS.\n"
    "\n"
    "  --queue DRUCKER         auf diesem Drucker statt auf dem Standarddrucker\n"
    "  --output DATEI          die Druckseiten (Codepage 850) in DATEI statt auf einen Drucker\n"
    "Die Suchoptionen beschreibt „vesko search --help“.\n";

constexpr const char* kQueuesUsage =
    "Aufruf: vesko queues\n"
    "Zeigt die Drucker von CUPS mit Treiber und Art der Daten (roh oder Text);\n"
    "* markiert den Standarddrucker.\n";

// The register's data file and every file named after it (companions, journal).
std::vector<std::string> RegisterFiles(const std::string& registerPath) {
  std::vector<std::string> files{registerPath};
  std::string path;
  for (const char* ext : kCompanionExtensions) {
    if (DerivedPath(registerPath, ext, path) == kOk) files.push_back(path);
  }
  if (JournalPath(registerPath, path) == kOk) files.push_back(path);
  return files;
}

}  // namespace

int QueuesCommand(const std::vector<std::string>& args, Output& out) {
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine({"queues", kQueuesUsage, {}, {}}, args, operands)) return *exit;
  std::vector<platform::PrintQueue> queues;
  std::string error;
  if (!platform::ListQueues(queues, error)) {
    out.Message(error);
    return kExitFailure;
  }
  for (const platform::PrintQueue& queue : queues) {
    std::string line = (queue.isDefault ? "* " : "  ") + queue.name + "  (" +
                       (queue.driverName.empty() ? "?" : queue.driverName) + ", " +
                       (queue.raw ? "roh" : "Text") + ")";
    out.Message(line, stdout);
  }
  if (platform::FindDefaultQueue(queues) == nullptr) out.Message(platform::kNoDefaultQueueText);
  return kExitOk;
}

int PrintCommand(const std::vector<std::string>& args, Output& out) {
  SearchArgs parsed;
  std::optional<std::string> queueName;
  std::optional<std::string> outputPath;
  CommandLine line{"print", kPrintUsage, {"REGISTER"}, SearchOptions(parsed, out)};
  line.options.push_back({"--queue", true, [&](const std::string& v) {
                            queueName = v;
                            return true;
                          }});
  line.options.push_back({"--output", true, [&](const std::string& v) {
                            outputPath = v;
                            return true;
                          }});
  std::vector<std::string> operands;
  if (auto exit = ParseCommandLine(line, args, operands)) return *exit;
  if (queueName && outputPath) {
    return cli::UsageError("print", Quoted("--queue") + " und " + Quoted("--output") +
                                        " schließen einander aus");
  }
  parsed.registerPath = operands[0];

  // The file or the queue is settled before any work, so a refused one starts no job.
  platform::PrintQueue queue;
  if (outputPath) {
    const std::string refused = RefusedOutput(*outputPath, RegisterFiles(parsed.registerPath));
    if (!refused.empty()) {
      out.Message(refused);
      return kExitFailure;
    }
  } else {
    std::vector<platform::PrintQueue> queues;
    std::string error;
    if (!platform::ListQueues(queues, error)) {
      out.Message(error);
      return Fail(out, kPrintFailed);
    }
    const platform::PrintQueue* chosen = platform::FindDefaultQueue(queues);
    if (queueName) {
      chosen = nullptr;
      for (const platform::PrintQueue& q : queues) {
        if (q.name == *queueName) chosen = &q;
      }
      if (chosen == nullptr) {
        out.Message("Drucker " + Quoted(*queueName) + " ist nicht eingerichtet");
        return kExitFailure;
      }
    }
    if (chosen == nullptr) {
      out.Message(platform::kNoDefaultQueueText);
      return kExitFailure;
    }
    queue = *chosen;
  }

  std::unique_ptr<Database> db;
  if (StatusCode status = OpenAndSearch(parsed, db)) return Fail(out, status);

  platform::SpoolJob job;
  if (!outputPath && !job.Open(queue)) {
    out.Message(job.Error());
    return Fail(out, kPrintFailed);
  }
  // The file's pages are gathered and written at the end in one piece.
  std::string filePages;
  PrintPages pages([&](std::string_view piece) {
    if (outputPath) {
      filePages += piece;
    } else {
      job.Write(piece);
    }
  });

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction oldInt {};
  sigaction(SIGINT, &action, &oldInt);
  StatusCode listed = kOk;
  StatusCode status = PrintHitList(*db, parsed.request, pages, [&](const char* line) {
    if (g_interrupted) return false;
    pages.Line(line);
    return true;
  }, listed);
  sigaction(SIGINT, &oldInt, nullptr);

  if (!outputPath && !job.Close()) {
    out.Message(job.Error());
    if (status == kOk) status = kPrintFailed;
  }
  if (status != kOk) {
    if (status == kPrintFailed && listed != kOk) out.Message(OneLineMessage(listed));
    return Fail(out, status);
  }
  // Only a whole print goes into the file: a failed or stopped one leaves an
  // older file as it was.
  if (outputPath) {
    if (const std::string failed = WriteOutput(*outputPath, filePages); !failed.empty()) {
      out.Message(failed);
      return kExitFailure;
    }
  }
  std::string done = "Gedruckt: " + std::to_string(db->search.hitsListed) + " Treffer auf " +
                     std::to_string(pages.Page()) + (pages.Page() == 1 ? " Seite" : " Seiten");
  if (!outputPath) done += ", Drucker " + queue.name + ", Auftrag " + std::to_string(job.JobId());
  out.Message(done);
  return kExitOk;
}

}  // namespace vesko::cli
