// zorvane-cli: the command-line face of the CDATA rewrite.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/arguments.h"
#include "cli/process_setup.h"
#include "cli/run.h"
#include "cli/standard_streams.h"
#include "rewrite/errors.h"
#include "rewrite/interrupt.h"
#include "rewrite/rewrite.h"
#include "zorvane/version.h"

namespace {

using zorvane::kExitFailure;
using zorvane::kExitSuccess;

constexpr const char* kCommandNames[] = {"encode", "decode"};
constexpr const char* kMoreInformation = "Run with --help for more information.";

int Fail(const std::string& message) {
  zorvane::ShowMessage(message);
  return kExitFailure;
}

// The message of an error that ends a run. A write error names the file and
// the cause, so that a run over many files says which one failed.
std::string MessageOf(const zorvane::RewriteError& error) {
  if (error.kind() != zorvane::RewriteError::Kind::kWrite || error.path().empty()) {
    return error.what();
  }
  std::string message = error.path() + ": " + error.what();
  if (!error.reason().empty()) message += " (" + error.reason() + ")";
  return message;
}

// The first argument that is not an option, when it names no command.
std::string UnknownCommand(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.starts_with("-")) continue;
    for (const char* name : kCommandNames) {
      if (arg == name) return {};
    }
    return arg;
  }
  return {};
}

// What a parse that did not lead to a run (help, version, bad usage) prints,
// and its exit status. Help and version that cannot be written fail like any
// other output.
int EndParse(const CLI::App& app, const CLI::ParseError& error,
             const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  // CLI11's own codes would leak through as exit statuses; bad usage is 2.
  if (app.exit(error, out, err) == 0) {
    try {
      zorvane::WriteStandardOutput(out.str());
    } catch (const zorvane::RewriteError& e) {
      return Fail(MessageOf(e));
    }
    return kExitSuccess;
  }
  if (const std::string unknown = UnknownCommand(args); !unknown.empty()) {
    return Fail("unknown command \"" + unknown + "\" (encode or decode)\n" + kMoreInformation);
  }
  zorvane::WriteStandardError(err.str());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  zorvane::SetUpProcess();
  zorvane::CatchInterrupts();
  std::vector<std::string> args;
  try {
    args = zorvane::CommandLineArguments(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  CLI::App app{
      "Rewrites the CDATA contents of XML files (*.xml.php) in place as character references "
      "(encode) or back (decode). A folder is walked for *.xml.php files; \"-\" as the only "
      "PATH reads standard input (at most 2 GiB) and writes standard output.\n"
      "Each file is replaced by a new one under the name given: a file with other hard links "
      "gets the new content under that name only, and its other names keep the old content.",
      std::string(zorvane::kProgramName)};
  // "/x" is a path, never an option, on Windows too.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", ZORVANE_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(zorvane::kProgramName) + ": " + e.what() + "\n" + kMoreInformation + "\n";
  });

  zorvane::RunOptions options;
  const std::tuple<const char*, zorvane::Command, const char*> commands[] = {
      {kCommandNames[0], zorvane::Command::kEncode,
       "Replace special and non-ASCII characters in CDATA contents with references"},
      {kCommandNames[1], zorvane::Command::kDecode,
       "Replace references in CDATA contents with the characters they stand for"},
  };
  for (const auto& [name, command, description] : commands) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->add_flag("--check", options.check,
                  "Write nothing; list the files not yet in this command's form (exit 1 if any)");
    sub->add_option("-j,--jobs", options.jobs,
                    "Files rewritten at once (1: one after the other; default " +
                        std::to_string(zorvane::kDefaultJobs) +
                        "). Files are always put in place in the order given")
        ->check(CLI::Range(std::size_t{1}, zorvane::kMaxJobs));
    sub->add_option("PATH", options.paths, "Files, folders, or - for standard input")->required();
    sub->callback([&options, command = command] { options.command = command; });
  }

  try {
    std::vector<const char*> parsed_argv{argv[0]};
    for (const std::string& arg : args) parsed_argv.push_back(arg.c_str());
    app.parse(static_cast<int>(parsed_argv.size()), parsed_argv.data());
    if (options.paths.size() > 1) {
      for (const std::string& path : options.paths) {
        if (path == "-") throw CLI::ValidationError("PATH", "\"-\" must be the only PATH");
      }
    }
  } catch (const CLI::ParseError& e) {
    return EndParse(app, e, args);
  }

  try {
    return zorvane::Run(options);
  } catch (const zorvane::RewriteError& e) {
    return Fail(MessageOf(e));
  } catch (const std::bad_alloc&) {
    // Out of memory outside any one file (while collecting the paths).
    return Fail(zorvane::SystemErrorText(ENOMEM));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
