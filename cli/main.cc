// zorvane-cli: the command-line face of the CDATA rewrite.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <tuple>

#include "cli/run.h"
#include "cli/standard_streams.h"
#include "rewrite/errors.h"
#include "zorvane/version.h"

namespace {

constexpr const char* kProgramName = "zorvane-cli";

int Fail(const std::string& message) {
  std::cerr << kProgramName << ": " << message << '\n';
  return zorvane::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit, write() then fails with EFBIG and the rewrite
  // reports its write error, instead of the process being killed mid-save.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  zorvane::SetBinaryStandardStreams();

  CLI::App app{
      "Rewrites the CDATA contents of XML files (*.xml.php) in place as character references "
      "(encode) or back (decode). A folder is walked for *.xml.php files; \"-\" as the only "
      "PATH reads standard input and writes standard output.",
      kProgramName};
  app.set_version_flag("--version", ZORVANE_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(kProgramName) + ": " + e.what() +
           "\nRun with --help for more information.\n";
  });

  zorvane::RunOptions options;
  const std::tuple<const char*, zorvane::Command, const char*> commands[] = {
      {"encode", zorvane::Command::kEncode,
       "Replace special and non-ASCII characters in CDATA contents with references"},
      {"decode", zorvane::Command::kDecode,
       "Replace references in CDATA contents with the characters they stand for"},
  };
  for (const auto& [name, command, description] : commands) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->add_flag("--check", options.check,
                  "Write nothing; list the files not yet in this command's form (exit 1 if any)");
    sub->add_option("PATH", options.paths, "Files, folders, or - for standard input")->required();
    sub->callback([&options, command = command] { options.command = command; });
  }

  try {
    app.parse(argc, argv);
    if (options.paths.size() > 1) {
      for (const std::string& path : options.paths) {
        if (path == "-") throw CLI::ValidationError("PATH", "\"-\" must be the only PATH");
      }
    }
  } catch (const CLI::ParseError& e) {
    // CLI11's own codes would leak through as exit statuses; bad usage is 2.
    return app.exit(e) == 0 ? zorvane::kExitSuccess : zorvane::kExitFailure;
  }

  try {
    return zorvane::Run(options);
  } catch (const std::bad_alloc&) {
    // A document from standard input, or one being checked, that does not
    // fit in memory.
    return Fail(zorvane::SystemErrorText(ENOMEM));
  } catch (const std::exception& e) {
    // A RewriteError's text is the message the user is meant to see as is.
    return Fail(e.what());
  }
}
