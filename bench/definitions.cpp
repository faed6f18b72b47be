// Parse time and peak memory of a patch definition with many components, both document forms,
// next to the bare XML reader and the xmllint program reading the same document.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/Singleton.h"
#include "core/TirovanderConfiguration.h"
#include "i18n/i18n.h"
#include "system/StringHelper.h"
#include "update/parsers/PatchDefinitionV2Parser.h"
#include "update/parsers/PatchDefinitionV3Parser.h"

namespace {

bool noSystemLocale(std::wstring&)
{
    return false;
}

const char* const LANGS[] = {"en", "fr", "es", "de", "it", "pt", "ja", "nl"};

// Each component: three translated names, a condition, three patches of two archives with
// two mirrors each (one archive for another system).
std::string makeDocument(int components, bool projectForm)
{
    std::string meta;
    std::string list;
    for (int c = 0; c < components; ++c) {
        const std::string name = "component-" + std::to_string(c);
        meta += "<component name=\"" + name + "\">";
        for (int l = 0; l < 3; ++l) {
            const std::string text = "Component number " + std::to_string(c) + " in " + LANGS[l];
            meta += std::string("<tr lang=\"") + LANGS[l] + "\" translation=\"" +
                    (projectForm ? "Q29tcG9uZW50IG5hbWU=" : text) + "\"/>";
        }
        meta += "</component>";
        list += "<component name=\"" + name + "\" optional=\"" + (c % 2 ? "true" : "false") + "\" " +
                (projectForm ? "conditions" : "condition") + "=\"lang!='" + LANGS[c % 8] + "'\">";
        for (int p = 0; p < 3; ++p) {
            const std::string v1 = "1." + std::to_string(p);
            const std::string v2 = "1." + std::to_string(p + 1);
            list += "<patch v1=\"" + v1 + "\" v2=\"" + v2 + "\">";
            for (int f = 0; f < 2; ++f) {
                const std::string file = name + "_" + v1 + "_" + v2 + "_" + std::to_string(f) + ".zip";
                list += std::string("<file os=\"") + (f == 0 ? "MacOsX" : "Windows") +
                        "\" crc=\"1A2B3C4D\" size=\"123456\" uncompressedSize=\"654321\" entries=\"42\">" +
                        "<path>http://mirror1.example.invalid/" + file + "</path>" +
                        "<path>http://mirror2.example.invalid/" + file + "</path></file>";
            }
            list += "</patch>";
        }
        list += "</component>";
    }
    const std::string part = projectForm ? "project" : "game";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"1.1\"><updater><binaries>"
           "<binary os=\"MacOsX\" version=\"2.6\" url=\"http://updates.example.invalid/mac/Tirovander\"/>"
           "</binaries></updater><" +
           part + "><version>1.3</version><meta><components>" + meta + "</components></meta>" +
           (projectForm ? "<updates>" + list + "</updates>" : "<components>" + list + "</components>") + "</" + part +
           "></update>\n";
}

struct Figures
{
    double medianMs;
    long peakKb;
};

// Runs the work `runs` times in a child process, so that its peak memory is its own.
Figures measure(int runs, const std::function<bool()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<double> times;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            ok = work() && ok;
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        double median = ok ? times[times.size() / 2] : -1;
        if (write(fds[1], &median, sizeof median) != sizeof median)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double median = -1;
    if (read(fds[0], &median, sizeof median) != sizeof median)
        median = -1;
    close(fds[0]);
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    return Figures{median, usage.ru_maxrss};
}

// The xmllint program reading the file, one process per run; its peak as the system reports it.
Figures measureXmllint(int runs, const std::string& file)
{
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("xmllint", "xmllint", "--noout", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        struct rusage usage = {};
        wait4(pid, &status, 0, &usage);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return Figures{-1, 0};
        peak = std::max(peak, static_cast<long>(usage.ru_maxrss));
    }
    std::sort(times.begin(), times.end());
    return Figures{times[times.size() / 2], peak};
}

void print(const char* label, const Figures& f)
{
    if (f.medianMs < 0)
        std::printf("%-34s %12s %14s\n", label, "failed", "-");
    else
        std::printf("%-34s %12.2f %14.1f\n", label, f.medianMs, f.peakKb / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int components = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;

    char folder[] = "/tmp/tv-bench-defs-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0)
        return 1;
    Tirovander::Singleton<Tirovander::TirovanderConfiguration>::getInstance()->setProperty(L"TIROVANDER_LOGGING_FILE",
                                                                                      L"/dev/null");
    Tirovander::Singleton<Tirovander::Log>::getInstance()->enable();
    Tirovander::i18n::setSystemLocaleSource(&noSystemLocale);
    Tirovander::i18n::init();

    const std::string v2 = makeDocument(components, false);
    const std::string v3 = makeDocument(components, true);
    const std::wstring v2Text = StringHelper::fromUtf8Str(v2);
    const std::wstring v3Text = StringHelper::fromUtf8Str(v3);
    const std::string v2File = std::string(folder) + "/definition.xml";
    std::ofstream(v2File, std::ios::binary) << v2;

    std::printf("Definition with %d components: %zu bytes (game form), %zu bytes (project form); %d runs, median\n\n",
                components, v2.size(), v3.size(), runs);
    std::printf("%-34s %12s %14s\n", "", "time (ms)", "peak RSS (MB)");
    print("process baseline (no parse)", measure(runs, [] { return true; }));
    print("PatchDefinitionV2Parser::parse", measure(runs, [&] {
              Tirovander::PatchDefinitionV2Parser parser;
              auto d = parser.parse(v2Text);
              return d && d->getComponentsList().size() == static_cast<std::size_t>(components);
          }));
    print("PatchDefinitionV3Parser::parse", measure(runs, [&] {
              Tirovander::PatchDefinitionV3Parser parser;
              auto d = parser.parse(v3Text);
              return d && d->getComponentsList().size() == static_cast<std::size_t>(components);
          }));
    print("TinyXML reading only (game form)", measure(runs, [&] {
              TiXmlDocument document;
              document.Parse(v2.c_str(), nullptr, TIXML_ENCODING_UTF8);
              return !document.Error();
          }));
    print("xmllint --noout (whole process)", measureXmllint(runs, v2File));

    unlink(v2File.c_str());
    unlink((std::string(folder) + "/tirovander.xml").c_str());
    rmdir(folder);
    return 0;
}
