/*
 * Checks the channel through which the engine hands text to a separate debugger process, using a
 * named shared memory block and two named semaphores. DebuggerPeer plays the debugger. It creates
 * the three objects and takes a request only after the channel has posted the request semaphore.
 * It reads the request as a 4-byte length followed by that many bytes, and answers by writing the
 * memory and then posting the reply semaphore. The tests drive the channel frame by frame: one
 * message may be outstanding at a time and later ones queue. The expectations read a true result
 * from Send or Poll as a message not delivered or a channel that cannot be used. The last two
 * tests run the whole engine against a peer, once with the debugger in a forked child process.
 */
#include "debug/CProcessCommunication.h"

#include "support/GameRunner.h"
#include "support/ScriptBlocks.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace solvane {
namespace {

// The debugger's side: makes the memory and both semaphores under a name no other test run
// uses, and removes them again.
class DebuggerPeer {
public:
    explicit DebuggerPeer(std::size_t size = 256, mode_t mode = 0600)
    {
        // A counter shared by the whole process, joined with the process id, gives each peer its
        // own name, so peers within a run and in parallel runs do not collide.
        static std::atomic<int> counter{0};
        name = "SolvaneTest_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        // The suffixes are the names the channel opens: "_map" for the memory, "_server" for
        // requests from the engine and "_client" for answers. O_EXCL makes creation fail, and the
        // expectation with it, if a stale object of that name is still there.
        const int fd = shm_open(("/" + name + "_map").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        // The memory is created 0600 and only then given the requested mode, because the creation
        // mode is filtered by the process umask and a mode like 0666 would not survive it.
        fchmod(fd, mode);
        // Mapped shared, so writes the channel makes through its own mapping show up here; the
        // descriptor can be closed once the mapping exists.
        memory = static_cast<std::uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
        // Both semaphores start at 0, so at first there is neither a pending request nor a pending
        // answer.
        request = sem_open(("/" + name + "_server").c_str(), O_CREAT | O_EXCL, 0600, 0);
        reply = sem_open(("/" + name + "_client").c_str(), O_CREAT | O_EXCL, 0600, 0);
        EXPECT_NE(request, SEM_FAILED);
        EXPECT_NE(reply, SEM_FAILED);
        m_size = size;
    }
    ~DebuggerPeer()
    {
        munmap(memory, m_size);
        sem_close(request);
        sem_close(reply);
        // Unlinking frees the names so a later peer can create them again with O_EXCL; anyone who
        // still has an object open or mapped keeps using it until they let go.
        shm_unlink(("/" + name + "_map").c_str());
        sem_unlink(("/" + name + "_server").c_str());
        sem_unlink(("/" + name + "_client").c_str());
    }

    // The message of a posted request, or nothing when none was posted.
    bool TakeRequest(std::string& message)
    {
        // sem_trywait never blocks: without a posted request it fails at once and the memory is
        // not read.
        if (sem_trywait(request) != 0) {
            return false;
        }
        std::int32_t length = 0;
        // The length is a native 32-bit integer at offset 0 and counts every byte sent, including
        // a terminating zero when the sender counted one.
        std::memcpy(&length, memory, 4);
        message.assign(reinterpret_cast<const char*>(memory) + 4, static_cast<std::size_t>(length));
        return true;
    }
    void Answer()
    {
        const std::int32_t length = 2;
        // The reply is written before the post, so the channel never sees the reply semaphore
        // ahead of the reply itself.
        std::memcpy(memory, &length, 4);
        std::memcpy(memory + 4, "OK", 2);
        sem_post(reply);
    }
    void ChangeOwner(const std::string& suffix, uid_t owner)
    {
        // On Linux, POSIX shared memory appears under /dev/shm by its name and semaphores appear
        // as /dev/shm/sem.<name>; a group of -1 leaves the group unchanged.
        const std::string path = suffix == "_map" ? "/dev/shm/" + name + suffix : "/dev/shm/sem." + name + suffix;
        ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    }

    std::string name;
    std::uint8_t* memory = nullptr;
    sem_t* request = nullptr;
    sem_t* reply = nullptr;

private:
    std::size_t m_size = 0;
};

// Messages are compared with their terminating zero because strlen + 1 bytes are sent: Text("one")
// is 4 characters long.
std::string Text(const char* text)
{
    return std::string(text, std::strlen(text) + 1);
}

// No objects exist under this name, so the channel opens nothing; Send and Poll report true and
// nothing is queued.
TEST(CProcessCommunicationTest, WithoutADebuggerEverythingAnswersUnusable)
{
    CProcessCommunication channel("SolvaneTest_missing_" + std::to_string(getpid()));
    EXPECT_FALSE(channel.IsUsable());
    EXPECT_TRUE(channel.Send("a", 2));
    EXPECT_TRUE(channel.Poll());
    EXPECT_EQ(channel.QueuedCount(), 0u);
}

TEST(CProcessCommunicationTest, OneMessageAtATimeAndTheRestInOrderAfterEachAnswer)
{
    DebuggerPeer peer;
    CProcessCommunication channel(peer.name);
    ASSERT_TRUE(channel.IsUsable());
    std::string message;

    // Frame 1 and 2: the first text is written, the second waits for the answer.
    EXPECT_FALSE(channel.Send("one", 4));
    // Polling while the first message still waits for its answer is not a failure.
    EXPECT_FALSE(channel.Poll());
    EXPECT_FALSE(channel.Send("two", 4));
    EXPECT_FALSE(channel.Poll());
    ASSERT_TRUE(peer.TakeRequest(message));
    EXPECT_EQ(message, Text("one"));
    // Only "one" reached the memory; "two" stays queued inside the channel.
    EXPECT_FALSE(peer.TakeRequest(message));
    EXPECT_EQ(channel.QueuedCount(), 1u);

    // Frame 3 sees the answer while a third text joins the queue behind the second.
    peer.Answer();
    EXPECT_FALSE(channel.Send("three", 6));
    // This Poll only takes in the answer and writes nothing in the same frame, so the peer finds
    // no request yet.
    EXPECT_FALSE(channel.Poll());
    EXPECT_FALSE(channel.IsOutstanding());
    EXPECT_FALSE(peer.TakeRequest(message));
    // Frame 4 writes the oldest queued text, one per answered frame.
    EXPECT_FALSE(channel.Poll());
    ASSERT_TRUE(peer.TakeRequest(message));
    EXPECT_EQ(message, Text("two"));
    peer.Answer();
    // The first of these two Polls consumes the answer to "two" and the second writes "three".
    EXPECT_FALSE(channel.Poll());
    EXPECT_FALSE(channel.Poll());
    ASSERT_TRUE(peer.TakeRequest(message));
    EXPECT_EQ(message, Text("three"));
    EXPECT_EQ(channel.QueuedCount(), 0u);
}

TEST(CProcessCommunicationTest, AMessageLargerThanTheMemoryIsRefusedWhole)
{
    // 16 bytes leave 12 for the message after the 4-byte length, so 12 bytes fit and 13 do not.
    DebuggerPeer peer(16);
    CProcessCommunication channel(peer.name);
    ASSERT_TRUE(channel.IsUsable());
    const std::string fits(12, 'a');
    const std::string tooLong(13, 'b');
    // The oversized message is neither written nor cut short, and Send reports true.
    EXPECT_TRUE(channel.Send(tooLong.data(), static_cast<std::int32_t>(tooLong.size())));
    std::string message;
    EXPECT_FALSE(peer.TakeRequest(message));
    // The refusal left nothing outstanding, so the next message is written at once.
    EXPECT_FALSE(channel.Send(fits.data(), static_cast<std::int32_t>(fits.size())));
    ASSERT_TRUE(peer.TakeRequest(message));
    EXPECT_EQ(message, fits);
}

TEST(CProcessCommunicationTest, ObjectsOfAnotherUserOrOpenToOthersAreNotUsed)
{
    {
        // Mode 0666 lets other users read and write the memory, and that alone makes the channel
        // refuse it.
        DebuggerPeer peer(256, 0666);
        CProcessCommunication channel(peer.name);
        EXPECT_FALSE(channel.IsUsable()) << "memory open to others";
    }
    // Each of the three objects in turn is given to another user, while the other two stay with
    // the runner.
    for (const char* suffix : {"_map", "_server", "_client"}) {
        DebuggerPeer peer;
        // Some other user, whoever runs the test.
        const uid_t other = geteuid() == 0 ? 65534 : 0;
        // GTEST_SKIP leaves the whole test, so without superuser rights none of the three cases
        // runs.
        if (geteuid() != 0) {
            GTEST_SKIP() << "only the superuser can give an object away";
        }
        peer.ChangeOwner(suffix, other);
        CProcessCommunication channel(peer.name);
        EXPECT_FALSE(channel.IsUsable()) << suffix;
        std::string message;
        // Send reports true and the peer sees no request: with a refused object the message is
        // never written into the memory.
        EXPECT_TRUE(channel.Send("secret", 7));
        EXPECT_FALSE(peer.TakeRequest(message));
    }
}

// A debugger in a process of its own answers every message and counts them; the engine sends
// each frame's log and "EXIT" when it goes.
TEST(CProcessCommunicationTest, TheEngineSendsItsLogToADebuggerProcessAndExitAtTheEnd)
{
    DebuggerPeer peer(4096);
    int m_pipe[2];
    // The child reports each message back through this pipe as a 4-byte length followed by the
    // bytes, because expectations checked in a forked child do not reach the parent's results.
    ASSERT_EQ(pipe(m_pipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child is the debugger and takes at most 50 messages. It exits with status 2 on a
    // timeout, 3 when no EXIT came and 0 after EXIT. _exit skips the destructors of the peer the
    // child inherited, which would otherwise unlink the objects.
    if (child == 0) {
        close(m_pipe[0]);
        for (int i = 0; i < 50; ++i) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            // sem_timedwait takes an absolute CLOCK_REALTIME deadline, hence the current time plus
            // 10 seconds.
            until.tv_sec += 10;
            if (sem_timedwait(peer.request, &until) != 0) {
                _exit(2);
            }
            std::int32_t length = 0;
            std::memcpy(&length, peer.memory, 4);
            (void)!write(m_pipe[1], &length, 4);
            (void)!write(m_pipe[1], peer.memory + 4, static_cast<std::size_t>(length));
            // EXIT arrives with its terminating zero, 5 bytes in all.
            if (length == 5 && std::memcmp(peer.memory + 4, "EXIT", 5) == 0) {
                _exit(0);
            }
            // The answer is an empty message, written before the reply semaphore is posted.
            const std::int32_t answer = 0;
            std::memcpy(peer.memory, &answer, 4);
            sem_post(peer.reply);
        }
        _exit(3);
    }
    // With the parent's write end closed, the reads below see end of file once the child has
    // exited.
    close(m_pipe[1]);
    {
        test::TempFolder folder;
        test::GameRunner::Options options;
        options.debugMode = 0;
        const std::string name = peer.name;
        // The channel name has to be set before boot so that the debug tag in the script opens the
        // peer's objects.
        options.beforeBoot = [name](CSolvane& engine) { engine.SetDebuggerChannelName(name); };
        test::GameRunner runner(folder.Path(), options);
        runner.WriteFile("first.iet", "[debug mode=2 level=1]\n[debugprint level=1 data=first]\n[wait time=50]\n"
                                      "[debugprint level=1 data=second]\n[debug mode=0]\n[debug mode=2]\n[stop]\n");
        // Boot returns false on success.
        ASSERT_FALSE(runner.Boot());
        runner.Step();
        const auto channel = runner.Engine().GetDebuggerChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->IsUsable());
        // Frames go on until everything is out and answered; each waits (a little) for the
        // debugger's answer to what is outstanding.
        for (int frame = 0; frame < 40 || channel->IsOutstanding() || channel->QueuedCount() != 0; ++frame) {
            ASSERT_LT(frame, 5000);
            runner.Step();
            int answered = 0;
            // Waits up to about a second per frame, checking every millisecond, for the reply
            // semaphore to become non-zero so the next Step finds the answer; sem_getvalue only
            // reads the count and consumes nothing.
            for (int wait = 0; channel->IsOutstanding() && answered == 0 && wait < 1000; ++wait) {
                sem_getvalue(peer.reply, &answered);
                usleep(1000);
            }
        }
        // Everything logged went out through the channel, so no log text is left behind.
        EXPECT_TRUE(runner.Engine().GetDebuggerLogText().empty());
    }
    // Leaving the scope above destroyed the engine, whose EXIT was the child's last message.
    std::vector<std::string> received;
    for (;;) {
        std::int32_t length = 0;
        // A short read means end of file: the child has exited and no writer is left.
        if (read(m_pipe[0], &length, 4) != 4) {
            break;
        }
        std::string text(static_cast<std::size_t>(length), '\0');
        ASSERT_EQ(read(m_pipe[0], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        received.push_back(text);
    }
    close(m_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means the child saw EXIT; 2 or 3 would mean a timeout or too many messages.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Each line is prefixed with the script file and line, 2 and 4 for the two debugprint tags;
    // turning debug mode off and on again added no message of its own.
    const std::vector<std::string> expected = {Text("first.iet(2): first\n"), Text("first.iet(4): second\n"),
                                               Text("EXIT")};
    EXPECT_EQ(received, expected);
}

TEST(CProcessCommunicationTest, ShutDownWhileAMessageIsOutstandingQueuesExit)
{
    DebuggerPeer peer;
    std::string message;
    {
        test::TempFolder folder;
        test::GameRunner::Options options;
        const std::string name = peer.name;
        options.beforeBoot = [name](CSolvane& engine) { engine.SetDebuggerChannelName(name); };
        test::GameRunner runner(folder.Path(), options);
        runner.WriteFile("first.iet", "[debug mode=2 level=1]\n[debugprint level=1 data=only]\n[stop]\n");
        ASSERT_FALSE(runner.Boot());
        // Three frames run the script; the one message is written and never answered.
        runner.Step(3);
        // "debug" twice makes one channel.
        const auto channel = runner.Engine().GetDebuggerChannel();
        // Dispatching the debug tag again while a channel exists keeps the same channel object.
        runner.Engine().DispatchTag(test::Block("debug", {{"mode", "2"}}), false);
        EXPECT_EQ(runner.Engine().GetDebuggerChannel(), channel);
    }
    // The unanswered message is still in the memory after the engine is gone, and it is the only
    // request.
    ASSERT_TRUE(peer.TakeRequest(message));
    EXPECT_EQ(message, Text("first.iet(2): only\n"));
    EXPECT_FALSE(peer.TakeRequest(message)) << "EXIT waits behind the unanswered message";
}

}  // namespace
}  // namespace solvane
