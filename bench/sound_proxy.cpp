// Relay throughput and round-trip latency of the sound proxy beside socat relaying the same
// traffic. Each relay is a process of its own started with exec (ours: this bench again with
// "--side relay"), fresh for every run, the two interleaved; the bench plays the game on one
// side and the sound engine on the other, and prints the size of the log our relay wrote.
//
//   bench_sound_proxy [megabytes per run, default 256] [round trips, default 20000] [runs, default 5]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>

#include "BenchSupport.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "support/PeerProcess.h"
#include "varnu/soundProxy/VarnuSoundProxy.h"

using namespace benchsupport;

namespace {

const std::size_t MESSAGE_SIZE = 4096; // one game message, "|" included

bool sendAll(int fd, const char* bytes, std::size_t size)
{
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t count = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

bool receiveExactly(int fd, std::size_t size)
{
    char block[65536];
    for (std::size_t got = 0; got < size;) {
        const ssize_t count = ::recv(fd, block, std::min(sizeof(block), size - got), 0);
        if (count <= 0)
            return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

// A running relay: the game connects to gamePort; the engine reaches (or is reached by) it.
struct Relay
{
    pid_t pid = -1;
    unsigned short gamePort = 0;
    unsigned short enginePort = 0; // ours: where the engine connects
    int engineListener = -1;       // socat: where socat connects to the engine

    // Ends the relay process and returns its peak memory.
    long finish()
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        struct rusage usage;
        ::wait4(pid, &status, 0, &usage);
        if (engineListener >= 0)
            ::close(engineListener);
        return usage.ru_maxrss;
    }
};

// Our relay's process: the proxy with its log as in the launcher, until SIGTERM. It writes the
// two bound ports into the file "ports" of its folder.
int sideMain(const std::vector<std::string>& args)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    if (args.size() != 2 || args[0] != "relay" || ::chdir(args[1].c_str()) != 0)
        return 2;
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    auto* configuration = Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance();
    configuration->setProperty(L"VARNU_SOUND_PROXY_GAME_PORT", L"0");
    configuration->setProperty(L"VARNU_SOUND_PROXY_ENGINE_PORT", L"0");
    // The bench is the engine: the program the proxy starts does nothing.
    configuration->setProperty(L"VARNU_ZUD_CMD", L"/bin/true");
    VarnuSoundProxy proxy;
    proxy.setListeningCallback([] {});
    proxy.start();
    while (proxy.listeningState() == ListeningState::NOT_YET)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::ofstream out("ports.part");
        out << proxy.varnuPort() << " " << proxy.zudPort();
    }
    fs::rename("ports.part", "ports");
    int signal = 0;
    ::sigwait(&stop, &signal);
    proxy.stop(2000);
    return 0;
}

Relay startOurs(const fs::path& folder)
{
    freshFolder(folder);
    const std::vector<std::string> argv = self({"relay", folder.string()});
    Relay relay;
    relay.pid = ::fork();
    if (relay.pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(folder / "ports")) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the proxy did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream((folder / "ports").string()) >> relay.gamePort >> relay.enginePort;
    return relay;
}

Relay startSocat()
{
    Relay relay;
    relay.engineListener = listenOnLoopback(relay.enginePort, 4);
    relay.gamePort = freeLoopbackPort();
    const std::string listen = "TCP-LISTEN:" + std::to_string(relay.gamePort) + ",bind=127.0.0.1,reuseaddr";
    const std::string engine = "TCP:127.0.0.1:" + std::to_string(relay.enginePort) + ",nodelay";
    relay.pid = ::fork();
    if (relay.pid == 0) {
        ::execlp("socat", "socat", "-b65536", listen.c_str(), engine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return relay;
}

struct RelayFigures
{
    double gameToEngineSeconds;
    double engineToGameSeconds;
    double medianRoundTripMicroseconds;
    long peakKiB;
};

// Connects the game and the engine through the relay and runs the three measurements.
RelayFigures measure(Relay relay, bool ours, std::size_t megabytes, int roundTrips)
{
    const int game = connectToLoopback(relay.gamePort);
    int engine = -1;
    if (ours) {
        engine = connectToLoopback(relay.enginePort);
        if (!receiveExactly(game, 8)) // "zudIsUp|"
            throw std::runtime_error("no zudIsUp");
    } else {
        engine = ::accept4(relay.engineListener, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(engine, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    const std::size_t total = megabytes * 1024 * 1024 / MESSAGE_SIZE * MESSAGE_SIZE;
    std::string message(MESSAGE_SIZE - 1, 'm');
    message += '|';
    RelayFigures figures{};

    auto start = std::chrono::steady_clock::now();
    std::thread reader([&] { receiveExactly(engine, total); });
    for (std::size_t sent = 0; sent < total; sent += MESSAGE_SIZE)
        sendAll(game, message.data(), message.size());
    reader.join();
    figures.gameToEngineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    std::thread gameReader([&] { receiveExactly(game, total); });
    const std::string chunk(65536, 'e');
    for (std::size_t sent = 0; sent < total; sent += chunk.size())
        sendAll(engine, chunk.data(), std::min(chunk.size(), total - sent));
    gameReader.join();
    figures.engineToGameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<double> trips;
    for (int i = 0; i < roundTrips; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        sendAll(game, "ping|", 5);
        receiveExactly(engine, 5);
        sendAll(engine, "pong", 4);
        receiveExactly(game, 4);
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
    }
    std::sort(trips.begin(), trips.end());
    figures.medianRoundTripMicroseconds = trips[trips.size() / 2];
    ::close(game);
    ::close(engine);
    figures.peakKiB = relay.finish();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sideArgs;
    if (isSide(argc, argv, sideArgs))
        return sideMain(sideArgs);
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 256;
    const int roundTrips = argc > 2 ? std::stoi(argv[2]) : 20000;
    const int runs = argc > 3 ? std::stoi(argv[3]) : 5;
    const fs::path folder = scratch("sound_proxy");
    std::vector<RelayFigures> ours, socat;
    std::vector<double> logMegabytes;
    for (int run = 0; run < runs; ++run) {
        // Round r starts with side r modulo 2.
        for (int k = 0; k < 2; ++k) {
            if ((k + run) % 2 == 0) {
                ours.push_back(measure(startOurs(folder / "ours"), true, megabytes, roundTrips));
                logMegabytes.push_back(fs::file_size(folder / "ours" / "tirovander.log") / 1e6);
            } else {
                socat.push_back(measure(startSocat(), false, megabytes, roundTrips));
            }
        }
    }
    auto report = [&](const char* name, const std::vector<RelayFigures>& figures) {
        std::vector<double> up, down, trip;
        long peak = 0;
        for (const RelayFigures& f : figures) {
            up.push_back(f.gameToEngineSeconds);
            down.push_back(f.engineToGameSeconds);
            trip.push_back(f.medianRoundTripMicroseconds);
            peak = std::max(peak, f.peakKiB);
        }
        std::printf("%-16s game->engine %8.1f MB/s   engine->game %8.1f MB/s   round trip %7.1f us   peak %6.1f MB\n",
                    name, megabytes / median(up), megabytes / median(down), median(trip), peak / 1024.0);
        return std::vector<double>{median(up), median(down), median(trip)};
    };
    std::printf("%zu MB each way (game->engine in %zu-byte messages, engine->game in 64 KiB writes), %d round trips, "
                "median of %d runs\n",
                megabytes, MESSAGE_SIZE, roundTrips, runs);
    const std::vector<double> a = report("VarnuSoundProxy", ours);
    const std::vector<double> b = report("socat", socat);
    std::printf("VarnuSoundProxy log: %.3f MB per run (median)\n", median(logMegabytes));
    std::printf("ratios (ours / socat): game->engine time %.2f, engine->game time %.2f, round trip %.2f\n", a[0] / b[0],
                a[1] / b[1], a[2] / b[2]);
    std::printf("goal: game->engine within 2x socat: %s; engine->game within 2x socat: %s\n", verdict(a[0] / b[0] <= 2.0),
                verdict(a[1] / b[1] <= 2.0));
    fs::remove_all(folder);
    return 0;
}
