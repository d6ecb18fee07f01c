// zorvane-cli: the command-line face of the CDATA rewrite.

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/arguments.h"
#include "cli/git_filter.h"
#include "cli/git_setup.h"
#include "cli/process_setup.h"
#include "cli/run.h"
#include "cli/standard_streams.h"
#include "cli/usage_text.h"
#include "codec/simd_level.h"
#include "errors/errors.h"
#include "rewrite/rewrite.h"
#include "signals/interrupt.h"
#include "zorvane/version.h"

namespace {

using zorvane::kExitFailure;
using zorvane::kExitSuccess;
using zorvane::kMoreInformation;
using zorvane::kProgramName;

// Order matters: main takes entries 0 and 1 as the names of encode and decode. A subcommand
// missing from this list would be called unknown by UnknownCommand whenever its arguments fail to
// parse, hiding the real error.
constexpr const char* kCommandNames[] = {"encode", "decode", "git-filter", "git-setup",
                                         "git-encode"};

// Shows the message and hands back the failure status, so that a caller can end with "return
// Fail(...)".
int Fail(const std::string& message) {
  zorvane::ShowMessage(message);
  return kExitFailure;
}

// The first argument that is not an option, when it names no command.
std::string UnknownCommand(const std::vector<std::string>& args) {
  // The search ends at the first argument that is not an option, whether it is a command or not,
  // so a PATH after a valid command is not mistaken for a command: {"encode", "notes"} gives the
  // empty string, {"encod", "a.xml.php"} gives "encod".
  for (const std::string& arg : args) {
    if (arg.starts_with("-")) continue;
    for (const char* name : kCommandNames) {
      if (arg == name) return {};
    }
    return arg;
  }
  return {};
}

// The first argument after the command that starts with "-" and is no
// option of ours: most likely a file whose name starts with "-".
std::string PathLikeOption(const std::vector<std::string>& args) {
  // Only encode and decode take PATHs.
  if (args.empty() || (args.front() != "encode" && args.front() != "decode")) return {};
  // After "--" every argument is a PATH, even one that starts with "-", so nothing from there on
  // is reported.
  bool ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") ended = true;
    // A lone "-" is standard input, not an option.
    if (ended || arg == "-" || !arg.starts_with("-")) continue;
    if (arg == "--check" || arg == "--stdout" || arg == "-c" || arg == "--help" || arg == "-h" ||
        arg == "--version") {
      continue;
    }
    // The value stands in the next argument and has to be skipped with it: in {"encode", "-j",
    // "4", "-a.xml.php"} the index moves from 1 past "4", and "-a.xml.php" is returned.
    if (arg == "-j" || arg == "--jobs") {
      ++i;  // its value
      continue;
    }
    // Here the value is attached, as in "--jobs=4" or "-j4", so there is no further argument to
    // skip.
    if (arg.starts_with("--jobs=") || (arg.starts_with("-j") && !arg.starts_with("--"))) continue;
    return arg;
  }
  return {};
}

// Refuses a ZORVANE_SIMD that names no form of the scanning code, rather
// than run with another form than the one asked for without a word.
std::string SimdChoiceError() {
  // Returns the message to show, or the empty string when the variable is unset, empty or a name
  // ParseSimdLevel accepts.
  const char* wanted = std::getenv("ZORVANE_SIMD");  // NOLINT(concurrency-mt-unsafe)
  if (wanted == nullptr || *wanted == '\0' || zorvane::ParseSimdLevel(wanted)) return {};
  return "ZORVANE_SIMD=\"" + zorvane::QuotedForTerminal(wanted) +
         "\" は走査コードの形の名前ではありません (scalar、sse2、avx2 のどれか)。";
}

// What a parse that did not lead to a run (help, version, bad usage) prints,
// and its exit status. Help and version that cannot be written fail like any
// other output.
int EndParse(const CLI::App& app, const CLI::ParseError& error,
             const std::vector<std::string>& args) {
  // CLI11 writes into these strings instead of the real streams, so that the text can go out
  // through the program's own writers, or be replaced by a more helpful message.
  std::ostringstream out;
  std::ostringstream err;
  // CLI11's own codes would leak through as exit statuses; bad usage is 2.
  if (app.exit(error, out, err) == 0) {
    // main calls this from a catch handler, outside its second try block, so a failed write has to
    // be turned into an exit status here.
    try {
      zorvane::WriteStandardOutput(out.str());
    } catch (const zorvane::RewriteError& e) {
      return Fail(zorvane::MessageOf(e));
    }
    return kExitSuccess;
  }
  // The unknown command is looked for first, because it explains the failure better than CLI11's
  // general complaint about a missing subcommand.
  if (const std::string unknown = UnknownCommand(args); !unknown.empty()) {
    return Fail(zorvane::UnknownCommandText(unknown) + "\n" + std::string(kMoreInformation));
  }
  if (const std::string option = PathLikeOption(args); !option.empty()) {
    // args.front() exists here: PathLikeOption names an option only when the first argument is
    // encode or decode.
    return Fail(zorvane::UsageErrorText(error.get_name(), error.what()) + "\n" +
                zorvane::PathLikeOptionText(option, args.front()) + "\n" +
                std::string(kMoreInformation));
  }
  // Neither guess applied, so the text made by the failure_message callback set in main is shown
  // as it is.
  zorvane::WriteStandardError(err.str());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  zorvane::SetUpProcess();
  zorvane::CatchInterrupts();
  std::vector<std::string> args;
  try {
    // Parsing and the later guesses in EndParse both work from this one list, so they see the same
    // text.
    args = zorvane::CommandLineArguments(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }

  CLI::App app{
      "Rewrites the CDATA contents of XML files (*.xml.php) in place as character references "
      "(encode) or back (decode). A folder is walked for *.xml.php files; \"-\" as the only "
      "PATH reads standard input (at most 2 GiB) and writes standard output.\n"
      "Names are matched as the system matches them: exactly on Linux and macOS (A.XML.PHP is "
      "not taken), in any case on Windows. \"--\" ends the options, for a PATH that starts "
      "with \"-\".\n"
      "Each file is replaced by a new one under the name given: a file with other hard links "
      "gets the new content under that name only, and its other names keep the old content "
      "(standard error says so). "
      "The new file belongs to the user who runs the command: a file of another owner (in a "
      "shared folder) becomes that user's, and standard error says so, naming the file and its "
      "new owner. A file that another program holds open for writing, or changes while it is "
      "rewritten, is left as that program leaves it, and the run stops there.\n"
      "Exit status: 0 done; 1 --check found files to change; 2 bad usage, or a file that could "
      "not be read, converted or written (the files before it are rewritten, it and the later "
      "ones are left as they were, and standard error says which); after Ctrl-C, SIGTERM or "
      "SIGHUP, the signal's.",
      std::string(zorvane::kProgramName)};
  // "/x" is a path, never an option, on Windows too.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", ZORVANE_VERSION);
  // Exactly one command per run, so at most one of the callbacks below chooses what is done after
  // parsing.
  app.require_subcommand(1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(zorvane::kProgramName) + ": " +
           zorvane::UsageErrorText(e.get_name(), e.what()) + "\n" + std::string(kMoreInformation) +
           "\n";
  });

  // Checked before parsing, so a wrong ZORVANE_SIMD stops every command, and --help and --version
  // too.
  if (const std::string error = SimdChoiceError(); !error.empty()) return Fail(error);

  zorvane::RunOptions options;
  // encode and decode take the same options and differ only in the Command value, so both are
  // built by one loop.
  const std::tuple<const char*, zorvane::Command, const char*> commands[] = {
      {kCommandNames[0], zorvane::Command::kEncode,
       "Replace special and non-ASCII characters in CDATA contents with references"},
      {kCommandNames[1], zorvane::Command::kDecode,
       "Replace references in CDATA contents with the characters they stand for"},
  };
  for (const auto& [name, command, description] : commands) {
    CLI::App* sub = app.add_subcommand(name, description);
    // Kept so that --stdout can exclude it: giving both is a usage error.
    CLI::Option* check =
        sub->add_flag("--check", options.check,
                      "Write nothing; list the files not yet in this command's form as "
                      "PATH:LINE: with the first line that differs (exit 1 if any)");
    sub->add_flag("-c,--stdout", options.to_stdout,
                  "Print each file's rewrite on standard output, one after the other, and "
                  "leave the files as they are (for git's diff textconv)")
        ->excludes(check);
    // The range still holds: "-j 0" is refused as bad usage.
    sub->add_option("-j,--jobs", options.jobs,
                    "Accepted and ignored, for scripts written for earlier versions: files "
                    "are rewritten one after the other, their flushes to disk gathered")
        ->check(CLI::Range(std::size_t{1}, zorvane::kMaxJobs));
    sub->add_option("PATH", options.paths, "Files, folders, or - for standard input")->required();
    // The callback runs later, inside app.parse, so it copies this pass's command, while options
    // is taken by reference and must outlive the parse.
    sub->callback([&options, command = command] { options.command = command; });
  }
  // The callbacks only record the choice; the work starts after the whole command line has been
  // accepted.
  bool git_filter = false;
  app.add_subcommand("git-filter",
                     "Be git's long-running filter process (filter.<driver>.process): clean "
                     "encodes, smudge decodes, as encode - and decode - do; only the protocol "
                     "goes to standard output")
      ->callback([&git_filter] { git_filter = true; });
  // For the pre-commit hook and git before 2.11: a file stored encoded twice
  // is what this avoids, so only the rewrite in place or to standard output.
  CLI::App* store = app.add_subcommand(
      "git-encode",
      "Encode as encode does, but keep each CDATA content that is already encoded (ASCII, "
      "references only) as it is, so that a file is never encoded twice: git's clean filter "
      "and the zorvane-encode hook");
  // Fills the same options.paths as encode and decode, so the check on "-" after parsing covers
  // this command too.
  store->add_option("PATH", options.paths, "Files, folders, or - for standard input")->required();
  store->callback([&options] { options.command = zorvane::Command::kStore; });
  bool git_setup = false;
  zorvane::GitSetupOptions setup_options;
  CLI::App* setup = app.add_subcommand(
      "git-setup",
      "Configure git to store *.xml.php files encoded and check them out decoded: the filter "
      "and diff driver \"zorvane\" in the repository's configuration, and their line in its "
      ".gitattributes; says what it changed");
  setup->add_flag("--global", setup_options.global,
                  "In the user's git configuration instead (the .gitattributes line stays each "
                  "repository's)");
  setup->add_flag("--remove", setup_options.remove, "Remove what git-setup wrote");
  setup->callback([&git_setup] { git_setup = true; });

  try {
    // CLI11 expects the program's name first and skips it. The pointers borrow from args, which
    // must stay unchanged until the parse is over.
    std::vector<const char*> parsed_argv{argv[0]};
    for (const std::string& arg : args) parsed_argv.push_back(arg.c_str());
    app.parse(static_cast<int>(parsed_argv.size()), parsed_argv.data());
    // A lone "-" passes; "- a.xml.php" and even "- -" are refused before any file is touched.
    if (options.paths.size() > 1) {
      for (const std::string& path : options.paths) {
        if (path == "-") {
          return Fail("\"-\" (標準入力) はほかの PATH と一緒には指定できません。\n" +
                      std::string(kMoreInformation));
        }
      }
    }
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as well, since CLI11 reports them by throwing a ParseError
    // whose exit code is 0.
    return EndParse(app, e, args);
  }

  try {
    // With neither flag set, the command was encode, decode or git-encode, and options.command
    // says which.
    if (git_filter) {
      zorvane::ReportClosedPipes();
      return zorvane::RunGitFilter(zorvane::ReadStandardInput, zorvane::WriteStandardOutput);
    }
    if (git_setup) return zorvane::RunGitSetup(setup_options);
    return zorvane::Run(options);
  } catch (const zorvane::RewriteError& e) {
    return Fail(zorvane::MessageOf(e));
  } catch (const std::bad_alloc&) {
    // Out of memory outside any one file (while collecting the paths).
    return Fail(std::string(zorvane::kOutOfMemory) + "。");
  } catch (const std::exception& e) {
    // Must stay the last handler: std::bad_alloc derives from std::exception and would lose its
    // own message here. The errors RunGitSetup throws carry text already meant for the user.
    return Fail(e.what());
  }
}
