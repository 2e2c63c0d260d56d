// fakedrive: serves a drive folder the way the cloud-drive service does, on loopback.
// Prints its base address on the first line and runs until SIGINT or SIGTERM.

#include "fakedrive/fake_drive.h"
#include "fakedrive/sample_drive.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: fakedrive (--root DIR | --sample) [--password P] [--lines N] [--escape-slashes]\n"
                 "                 [--rate BYTES_PER_SECOND] [--line-rate BYTES_PER_SECOND] [--version V]\n"
                 "                 [--thanks TEXT]\n");
}

}  // namespace

int main(int argc, char** argv) {
    fakedrive::Options options;
    bool sample = false;
    // An option that takes a value consumes the next argument only when one exists. A value option
    // given last, or any unknown argument, prints the usage and exits with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--sample") sample = true;
        else if (arg == "--escape-slashes") options.escape_slashes = true;
        else if (arg == "--root" && has_value) options.root = argv[++i];
        else if (arg == "--password" && has_value) options.password = argv[++i];
        else if (arg == "--lines" && has_value) options.lines = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rate" && has_value) options.rate = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--line-rate" && has_value) options.line_rate = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--version" && has_value) options.version = argv[++i];
        else if (arg == "--thanks" && has_value) options.thanks = argv[++i];
        else {
            usage();
            return 2;
        }
    }
    std::filesystem::path sample_root;
    if (sample) {
        // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory.
        char pattern[] = "/tmp/fakedrive-sample-XXXXXX";
        if (mkdtemp(pattern) == nullptr || !fakedrive::make_sample_drive(pattern)) {
            std::fprintf(stderr, "fakedrive: cannot create the sample drive\n");
            return 1;
        }
        sample_root = pattern;
        options.root = sample_root;
    }
    // Neither --root nor --sample, or a root that is not a directory, also means usage and status
    // 2.
    if (options.root.empty() || !std::filesystem::is_directory(options.root)) {
        usage();
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask must be set before start() creates threads. Otherwise a signal could reach a server
    // thread and end the process by its default action instead of arriving at sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server threads inherit the mask

    fakedrive::FakeDrive drive(options);
    if (drive.start() == 0) {
        std::fprintf(stderr, "fakedrive: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", drive.base_url().c_str());
    std::printf("echo: %s\n", drive.echo_url().c_str());
    std::printf("root: %s\n", options.root.c_str());
    // Flushed so that a reader on a pipe sees the three lines now rather than at exit.
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives. The server stops before the sample folder is
    // removed, so no request is still reading files being deleted.
    sigwait(&signals, &received);
    drive.stop();
    if (!sample_root.empty()) std::filesystem::remove_all(sample_root);
    return 0;
}
