/*
 * Builds test fixtures. RealSaves plays a tiny scripted game through a GameRunner and collects the
 * save files it leaves behind. Dribble reshapes an HttpReply so that its bytes arrive one piece at
 * a time, with a pause between them.
 */
#include "support/SaveFixtures.h"

#include "support/GameRunner.h"

#include <fstream>
#include <iterator>

namespace solvane::test {

std::map<std::string, std::string> RealSaves()
{
    GameRunner::Options options = GameRunner::Options::ErrorsOnly();
    options.screenWidth = 64;
    options.screenHeight = 48;
    GameRunner game(options);
    // The script declares one unprefixed variable and one each with the g., s. and t. prefixes,
    // makes a layer named box, then saves to slot.dat before [exit].
    game.WriteFile("first.iet",
                   "[autosave allow=2][var name=plain data=1][var name=g.global data=2]"
                   "[var name=s.system data=3][var name=t.temp data=4][lyc id=box width=8 height=8 color=FF0000]\n"
                   "page[rp]\n"
                   "[save file=slot.dat]\n"
                   "[@]\n"
                   "[exit]\n");
    std::map<std::string, std::string> saves;
    // A true result from Boot means failure here; the caller then gets an empty map instead of
    // half-read files.
    if (game.Boot()) {
        return saves;
    }
    game.Step(4);
    for (const char* name : {"slot.dat", "autosave.dat", "saveg.dat", "system.dat"}) {
        // A file that is absent opens as a failed stream, and the iterator range reads it as an
        // empty string, so the map always holds all four names.
        std::ifstream in(game.Folder() / "save" / name, std::ios::binary);
        saves[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return saves;
}

HttpReply Dribble(const HttpReply& reply, int pauseMilliseconds)
{
    // Every other field of the reply is copied as it is. For example, pieces {"ab","c"} become
    // {"a","b","c"}.
    HttpReply slow = reply;
    slow.pieces.clear();
    slow.pauseMilliseconds = pauseMilliseconds;
    for (const std::string& piece : reply.pieces) {
        for (const char c : piece) {
            slow.pieces.emplace_back(1, c);
        }
    }
    return slow;
}

}  // namespace solvane::test
