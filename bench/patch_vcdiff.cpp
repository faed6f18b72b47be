// VCDIFF decoding: our module beside the xdelta3 program, on a delta made by that program.
#include <cstdio>

#include "BenchSupport.h"
#include "patch/XdeltaApi.h"

using namespace benchsupport;

namespace {

// The next version: the source with scattered edits and a moved block.
void writeEdited(const fs::path& source, const fs::path& target)
{
    const std::string command = "python3 -c 'import sys,os\nsrc=open(sys.argv[1],\"rb\")\ndst=open(sys.argv[2],\"wb\")\n"
                                "i=0\nwhile True:\n b=src.read(1<<20)\n if not b: break\n"
                                " if i%3==1: b=b[:1000]+os.urandom(65536)+b[66536:]\n"
                                " if i%11==5: b=b[512*1024:]+b[:512*1024]\n dst.write(b)\n i+=1' " +
                                quote(source.string()) + " " + quote(target.string());
    benchsupport::command(command);
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir = scratch("tv-bench-vcdiff");
    const fs::path source = dir / "old.bin";
    const fs::path target = dir / "new.bin";
    const fs::path delta = dir / "delta.vcdiff";
    writeData(source, megabytes << 20, 2);
    writeEdited(source, target);
    for (const char* options : {"", "-S none"}) {
        command("xdelta3 -e -f " + std::string(options) + " -s " + quote(source.string()) + " " +
                quote(target.string()) + " " + quote(delta.string()));
        std::printf("VCDIFF decode of a %llu MB target, delta %.1f MB (xdelta3 -e %s), best of %d\n", megabytes,
                    fs::file_size(delta) / 1048576.0, options, runs);
        const Run program = best(runs, [&] {
            return command("xdelta3 -d -f -s " + quote(source.string()) + " " + quote(delta.string()) + " " +
                           quote((dir / "by-program.bin").string()));
        });
        const Run ours = best(runs, [&] {
            return inChild([&] {
                return Tirovander::xd3_api_decode(source.string(), delta.string(), (dir / "by-us.bin").string());
            });
        });
        line("xdelta3 -d", program, static_cast<double>(megabytes));
        line("xd3_api_decode", ours, static_cast<double>(megabytes));
        const Run same = command("cmp -s " + quote(target.string()) + " " + quote((dir / "by-us.bin").string()));
        std::printf("output %s, time ratio ours/program %.2f\n", same.status == 0 ? "identical" : "DIFFERENT",
                    ours.seconds / program.seconds);
    }
    fs::remove_all(dir);
    return 0;
}
