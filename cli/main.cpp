// tarrow-cli: the drive from a terminal. Lists folders, downloads files and folders with
// the engine beside it, and continues the downloads the windows program keeps.

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/login_command.h"
#include "cli/messages.h"
#include "cli/usage_error.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

// This must name every subcommand registered in main. A subcommand left out here is rejected as
// unknown before CLI11 ever parses it.
bool is_command(const std::string& word) {
    return word == "ls" || word == "get" || word == "resume" || word == "queue" || word == "login";
}

// CLI11's own words in the help, in the messages' language.
void translate_help(CLI::App& app) {
    // Runs after init_messages, so the group, flag and formatter labels are looked up in the
    // chosen catalogue.
    app.option_defaults()->group(_("Options"));
    app.set_help_flag("-h,--help", _("Print this help message and exit"));
    auto formatter = app.get_formatter();
    formatter->label("OPTIONS", _("OPTIONS"));
    formatter->label("SUBCOMMAND", _("SUBCOMMAND"));
    formatter->label("SUBCOMMANDS", _("SUBCOMMANDS"));
    formatter->label("Usage", _("Usage"));
    formatter->label("Positionals", _("Positionals"));
    formatter->label("REQUIRED", _("REQUIRED"));
    formatter->label("TEXT", _("TEXT"));
    formatter->label("INT", _("INT"));
    formatter->label("Excludes", _("Excludes"));
}

}  // namespace

int main(int argc, char** argv) {
    // A folder is listed on a thread of its own and downloaded from the manager's: with an
    // arena per thread the manager would not reuse what the listing gave back, and a large
    // folder's run would hold both at once.
    mallopt(M_ARENA_MAX, 1);
    // Must come before the first _() call, because the app's description and every help text below
    // are translated as they are built.
    init_messages();
    CLI::App app{_("Tarrow from a terminal: list the drive, download, continue downloads."), "tarrow-cli"};
    translate_help(app);
    // Exactly one subcommand is required, so a bare `tarrow-cli`, or two subcommands at once, ends
    // as a ParseError below with the usage status.
    app.require_subcommand(1, 1);
    app.footer(
        _("Sign in once in `tarrow` or with `tarrow-cli login`; this program uses that sign-in.\n"
          "Exit status: 0 done, 1 failed, 2 not signed in, 64 bad arguments, 130 paused by Ctrl-C."));

    ListOptions list;
    CLI::App* ls = app.add_subcommand("ls", _("List a drive folder, one entry a line (folders end in \"/\")."));
    ls->add_option("PATH", list.path, _("the drive folder (default: the root)"));
    ls->add_flag("--json", list.json, _("one JSON object per entry: path, name, folder, size, time"));

    GetOptions get;
    CLI::App* get_command = app.add_subcommand("get", _("Download files and folders (folders with everything in them)."));
    // At least one PATH must be given; each further positional is added to get.paths.
    get_command->add_option("PATH", get.paths, _("drive paths of files or folders"))->required();
    get_command->footer(
        _("A file already in the folder with the drive file's size is not downloaded again. Any other file of "
          "that name is never overwritten: the download takes the name \"NAME (1).EXT\", \"NAME (2).EXT\", ... "
          "With --overwrite every file is downloaded and replaces the file of its name, once it is complete. "
          "The download list keeps every file until it is complete; `resume` continues the rest."));
    // The Option pointer is kept so that, after parsing, an explicit -d can be told apart from the
    // default folder.
    CLI::Option* get_dir = get_command->add_option(
        "-d,--dir", get.folder, _("the folder to save into (default: the current one; with --rpc: the daemon's own)"));
    CLI::Option* overwrite = get_command->add_flag(
        "--overwrite", get.overwrite,
        _("replace a file already in the folder under the drive file's name (it stays as it is until the "
          "download is complete); two drive files of one name still get numbers"));
    // The daemon's folder is on its own machine, where this program cannot see what is there.
    get_command->add_option("--rpc", get.rpc,
                            _("hand the files to this aria2 daemon instead (aria2c --enable-rpc), e.g. "
                              "http://192.168.1.2:6800/jsonrpc; -d is then a folder on its machine"))
        ->excludes(overwrite);
    // Kept so --secret can exclude it: the two ways of giving the secret cannot be combined.
    CLI::Option* secret_file = get_command->add_option(
        "--secret-file", get.secret_file,
        _("a file whose first line is the daemon's secret (default: TARROW_RPC_SECRET, else the one set in "
          "tarrow's 下载设置)"));
    get_command->add_option("--secret", get.secret,
                            _("the daemon's secret; other users can read it here (ps): prefer --secret-file"))
        ->excludes(secret_file);
    // The callback runs only when --line is given, after the check has passed. It stores 0 for
    // "all" and the number otherwise, so the default has to be set after parsing.
    CLI::Option* line_option =
        get_command
        ->add_option_function<std::string>(
            "--line", [&get](const std::string& value) { get.line = value == "all" ? 0 : std::atoi(value.c_str()); },
            _("the download line: all, every line of the file at once (the default; a line that fails is dropped "
              "and the others finish the file; faster where the service holds each line to a rate), or a line's "
              "number, from 1 (a file with fewer lines takes the next one there is). With --rpc the default is 1: "
              "the daemon cannot check that the lines serve the same file"))
        ->check(CLI::Validator(
            [](std::string& value) {
                // Only "all" or one to three digits from 1 to 999 pass. For example, "007" passes
                // and is read as 7, while "0", "1000", "+5" and "" are refused. An empty returned
                // string means valid to CLI11.
                const bool digits = !value.empty() && value.size() <= 3 &&
                                    value.find_first_not_of("0123456789") == std::string::npos;
                const int n = digits ? std::atoi(value.c_str()) : 0;
                return value == "all" || (n >= 1 && n <= 999)
                           ? std::string()
                           : std::string(_("all or a line number from 1 to 999, not ")) + value;
            },
            "all|1..999"));

    CLI::App* resume = app.add_subcommand(
        "resume", _("Continue every unfinished download of the download list that no other program runs."));
    bool queue_json = false;
    CLI::App* queue = app.add_subcommand("queue", _("Show the download list that `tarrow` and `resume` share."));
    queue->add_flag("--json", queue_json, _("one JSON object per download"));
    CLI::App* login = app.add_subcommand(
        "login", _("Sign in: in the sign-in window (needs a display), or with a browser's exported cookies."));
    std::string cookies_file;
    login->add_option("--cookies", cookies_file,
                      _("a Netscape cookies.txt exported from a browser signed in on the service: its cookies of "
                        "the service are checked with the service, then kept"));

    // An empty filter returns every subcommand, so each one, and its help flag, is listed under
    // the translated headings.
    for (CLI::App* command : app.get_subcommands({})) {
        command->group(_("Subcommands"));
        command->get_help_ptr()->group(_("Options"));
    }

    // CLI11 reads an unknown command as a stray value; name it for what it is.
    if (argc > 1 && argv[1][0] != '-' && !is_command(argv[1])) {
        // For example, `tarrow-cli lss` stops here with the usage status. A first argument
        // starting with "-", such as --help, is still left to CLI11.
        std::fprintf(stderr, _("tarrow-cli: unknown command \"%s\": the commands are ls, get, resume, queue and login\n"
                               "Run `tarrow-cli --help` for more.\n"), argv[1]);
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help and returns CLI11's own status for a help request, not the
        // usage status.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Every other parse error, such as a missing PATH, excluded options or a failed --line
        // check, is worded by usage_error_text and ends with the usage status.
        std::fprintf(stderr, _("tarrow-cli: %s\nRun `tarrow-cli --help` or `tarrow-cli COMMAND --help`.\n"),
                     usage_error_text(e).c_str());
        return kExitUsage;
    }

    // require_subcommand(1, 1) lets only one subcommand be parsed, so the order of these checks
    // does not change the outcome.
    if (ls->parsed()) return run_ls(list);
    if (get_command->parsed()) {
        // Tells run_get whether -d was given, which the default-folder choice cannot show by the
        // value alone.
        get.folder_given = get_dir->count() > 0;
        // Every line unless one is named; a daemon takes one, as it cannot tell whether the
        // lines serve the same version of the file.
        if (line_option->count() == 0) get.line = get.rpc.empty() ? 0 : 1;
        return run_get(get);
    }
    if (resume->parsed()) return run_resume();
    if (queue->parsed()) return run_queue(queue_json);
    // An empty cookies_file means --cookies was not given, so the sign-in window is opened
    // instead.
    if (login->parsed()) return cookies_file.empty() ? run_login() : run_cookie_import(cookies_file);
    // Reached only when none of the parsed() checks above matched.
    return kExitUsage;
}
