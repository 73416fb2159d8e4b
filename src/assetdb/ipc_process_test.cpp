// Processes of one installation share the database: the test starts copies
// of this test program, each running a small script on one temporary
// installation, and checks what they report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assetdb/access_guard.h"
#include "assetdb/ipc.h"
#include "base/blocking_screen.h"
#include "base/log.h"
#include "engine/child_process.h"
#include "engine/process.h"
#include "engine/qtime.h"
#include "engine/shared_memory.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "KESTRO_IPC_CHILD";
// The polling loops count this many rounds of a 1 ms delay, so they may run longer than ten
// seconds, while Wait receives it as a time limit.
constexpr int kChildTimeoutMs = 10000;

// Microseconds of the monotonic clock, which all processes of the machine share.
int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// The child: runs the steps of its script, separated by ';', and writes one
// line per event to its log. Exit codes: 0 done, 3 attach refused, 4 worked
// without owning, 5 detach failed, 6 a signal file never came, 7 hung too long.
class ChildScript {
public:
    // The log path comes from the parent, which reads the same file back in Events.
    ChildScript(std::string root, const std::string& logPath) : root_(std::move(root)), log_(logPath) {}

    [[noreturn]] void Run(const std::string& script) {
        std::stringstream steps(script);
        std::string step;
        while (std::getline(steps, step, ';')) RunStep(step);
        // Ends the process without returning to the test or running destructors. A script without
        // a detach step therefore leaves its slots in the record, as a process that dies would.
        _exit(0);
    }

private:
    // The flush of std::endl puts each event in the file at once. Both _exit and a kill would lose
    // lines still in the stream's buffer.
    void Log(const std::string& line) { log_ << line << std::endl; }

    void RunStep(const std::string& step) {
        std::istringstream in(step);
        std::string word, argument;
        in >> word >> argument;
        // Without an argument the index is root/assets.wkx. An argument such as sub/../ASSETS.WKX
        // is appended to the root as it stands, which lets a test vary the form of the path.
        if (word == "attach" || word == "attach-patcher") {
            std::string index = root_ + "/" + (argument.empty() ? "assets.wkx" : argument);
            if (!IPCAttach(index, word == "attach-patcher")) _exit(3);
        } else if (word == "own") {
            IPCOwnDatabase();
            IPCSharedRecord record;
            IPCReadRecord(&record);
            // The time is taken after ownership was gained, and the release step takes its time
            // before giving it up. A logged span thus lies inside the real one, so two logged
            // spans that overlap prove two owners at once.
            Log("own " + std::to_string(NowUs()) + " " + std::to_string(record.changeCounter) + " " +
                std::to_string(IPCCounterMoved()));
            // Must follow the log line: once the known counter is synchronised, IPCCounterMoved
            // has nothing left to report.
            IPCSyncCounter();
        } else if (word == "work") {
            Work();
        } else if (word == "raise") {
            IPCRaiseCounter();
        } else if (word == "release") {
            Log("release " + std::to_string(NowUs()));
            IPCReleaseDatabase();
        } else if (word == "turns") {
            // One turn is own, work, raise, release, run through the same steps that a script can
            // name, so each turn logs an own and a release line and raises the counter once.
            for (int i = 0; i < std::stoi(argument); ++i) {
                RunStep("own");
                RunStep("work");
                RunStep("raise");
                RunStep("release");
            }
        } else if (word == "record") {
            IPCSharedRecord r;
            IPCReadRecord(&r);
            // The tests pick these words by position: 1 master, 2 owner, 3 requester, 4 change
            // counter, 5 attach count. The attach count is a uint8_t, which to_string promotes to
            // int and so prints as a number, not as a character.
            Log("record " + std::to_string(r.master) + " " + std::to_string(r.owner) + " " +
                std::to_string(r.requester) + " " + std::to_string(r.changeCounter) + " " +
                std::to_string(r.attachCount));
        } else if (word == "detach") {
            if (!IPCDetach()) _exit(5);
        } else if (word == "signal") {
            // The stream is a temporary that closes at the end of the statement. Waiting sides
            // test for the file's existence and do not read its content.
            std::ofstream(root_ + "/" + argument) << "1";
        } else if (word == "await") {
            for (int i = 0; i < kChildTimeoutMs && !fs::exists(root_ + "/" + argument); ++i) Qub::Time::Delay(1);
            if (!fs::exists(root_ + "/" + argument)) _exit(6);
        } else if (word == "hang") {
            // Six times kChildTimeoutMs, so a hanging child outlasts the parent's waits and is
            // there to be killed.
            Qub::Time::Delay(60000);
            _exit(7);
        }
    }

    // A read-modify-write of a counter file that loses updates when two owners overlap.
    void Work() {
        if (!IPCIsOwner()) _exit(4);
        std::string path = root_ + "/turns.txt";
        int value = 0;
        // When the file does not exist yet the read leaves value at 0, so the first turn writes 1.
        std::ifstream(path) >> value;
        // Widens the gap between read and write. If two owners overlapped here, both would read
        // the same value, say 4, both would write 5, and one turn would be missing from the total.
        Qub::Time::Delay(3);
        // The process id keeps two processes from writing one temporary file. The rename then
        // replaces turns.txt in one step, so a reader or a kill does not meet a half-written
        // number.
        std::string temporary = path + "." + std::to_string(Qub::Thread::GetProcessId());
        std::ofstream(temporary) << value + 1;
        fs::rename(temporary, path);
        // Checked again after the write, so ownership lost during the work also ends the child
        // with code 4.
        if (!IPCIsOwner()) _exit(4);
    }

    std::string root_;
    std::ofstream log_;
};

// Entered by the copies this test starts: KESTRO_IPC_CHILD holds "root|log|script".
void RunChildIfAsked() {
    const char* task = std::getenv(kChildVariable);
    if (!task) return;
    std::string text = task;
    // Only the first two bars separate, so the script may hold any text but the two paths must not
    // contain a bar. In "/tmp/r|/tmp/l|own" a is 6 and b is 13: the root is characters 0 to 5, the
    // log 7 to 12, and the script starts at 14.
    size_t a = text.find('|');
    size_t b = text.find('|', a + 1);
    ChildScript(text.substr(0, a), text.substr(a + 1, b - a - 1)).Run(text.substr(b + 1));
}

// ---------------------------------------------------------------------------
// The parent side.

struct Interval {
    int child;
    // Microseconds as NowUs gives them, comparable between children because the clock is shared.
    int64_t from, to;
};

// Start runs this program again with a filter for the current test, so the copy reaches SetUp of
// the same test, finds its task there and exits before the test body. Parent and children then
// meet through files in the root folder: signal files, turns.txt and the shared record named after
// that folder.
class IPCProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: in a child it does not return, so a child creates no folders and starts
        // no children of its own.
        RunChildIfAsked();
        // Together with the process id this gives each call a new folder, also when one test calls
        // SetUp several times.
        static int counter = 0;
        base_ = fs::temp_directory_path() /
                ("kestro-ipc-proc-" + std::to_string(Qub::Thread::GetProcessId()) + "-" + std::to_string(++counter));
        fs::create_directories(base_ / "inst" / "sub");
        root_ = (base_ / "inst").string();
    }
    void TearDown() override {
        children_.clear();
        killedAt_.clear();
        PymSetDatabaseOpen(false);
        PymSetGuardServices({});
        // The attachment belongs to the whole process, not to the fixture. If it stayed, the next
        // IPCAttach would return true at once and the next test would work on this test's record.
        // When nothing is attached the call just returns false.
        IPCDetach();
        fs::remove_all(base_);
    }

    // Starts a child on root (the test's installation unless given); returns its number.
    int Start(const std::string& script, const std::string& root = std::string()) {
        // The number is the index into both children_ and killedAt_, which must grow together.
        int n = static_cast<int>(children_.size());
        std::string log = LogPath(n);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The full suite and test name makes the copy run just this one test, whose SetUp takes up
        // the script.
        std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::string program = Qub::Process::ProgramPath();
        auto child = std::make_unique<Qub::ChildProcess>();
        std::string task = std::string(kChildVariable) + "=" + (root.empty() ? root_ : root) + "|" + log + "|" + script;
        EXPECT_TRUE(child->Start(program, {program, filter}, {task}, (base_ / ("output-" + std::to_string(n))).string()));
        children_.push_back(std::move(child));
        killedAt_.push_back(0);
        return n;
    }

    void Signal(const std::string& name) { std::ofstream(root_ + "/" + name) << "1"; }
    bool AwaitSignal(const std::string& name) {
        for (int i = 0; i < kChildTimeoutMs && !fs::exists(root_ + "/" + name); ++i) Qub::Time::Delay(1);
        return fs::exists(root_ + "/" + name);
    }

    // The child owned no longer than until the signal was sent.
    void Kill(int n) {
        // Taken before the kill, since a waiter may become owner as soon as the child is dead. A
        // time taken afterwards could lie behind the successor's start and look like an overlap.
        killedAt_[n] = NowUs();
        children_[n]->Kill();
        // A failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(children_[n]->Wait(kChildTimeoutMs, nullptr));
    }

    // Gives -1 for a child that did not end in time, a value no script exits with, so a comparison
    // with an expected code fails. Such a child is killed so that it does not linger.
    int ExitCode(int n) {
        int code = -1;
        if (!children_[n]->Wait(kChildTimeoutMs, &code)) {
            children_[n]->Kill();
            return -1;
        }
        return code;
    }

    std::vector<std::vector<std::string>> Events(int n) const {
        std::vector<std::vector<std::string>> events;
        std::ifstream in(LogPath(n));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> event;
            std::string w;
            while (words >> w) event.push_back(w);
            if (!event.empty()) events.push_back(event);
        }
        return events;
    }

    // Every child's spans of ownership as it logged them; a child killed
    // while owning owned until it died.
    std::vector<Interval> Ownerships() const {
        std::vector<Interval> spans;
        for (int n = 0; n < static_cast<int>(children_.size()); ++n) {
            // -1 means that no span is open. A log of own 100, release 250, own 400 from a child
            // killed at 900 gives the spans 100 to 250 and 400 to 900.
            int64_t from = -1;
            for (const auto& e : Events(n)) {
                if (e[0] == "own") from = std::stoll(e[1]);
                if (e[0] == "release" && from >= 0) {
                    spans.push_back({n, from, std::stoll(e[1])});
                    from = -1;
                }
            }
            // A span still open at the end of the log runs to the kill, or to this moment for a
            // child that was not killed.
            if (from >= 0) spans.push_back({n, from, killedAt_[n] ? killedAt_[n] : NowUs()});
        }
        std::sort(spans.begin(), spans.end(), [](const Interval& a, const Interval& b) { return a.from < b.from; });
        return spans;
    }

    void ExpectNoTwoOwnersAtOnce() const {
        std::vector<Interval> spans = Ownerships();
        // Comparing neighbours is enough because the spans are sorted by start: when each starts
        // no earlier than the one before it ends, no two can overlap. Spans 100 to 250 and 240 to
        // 300 fail, as 240 is less than 250.
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_GE(spans[i].from, spans[i - 1].to)
                << "child " << spans[i].child << " owned while child " << spans[i - 1].child << " did";
    }

    int Turns() const {
        int value = 0;
        std::ifstream(root_ + "/turns.txt") >> value;
        return value;
    }

    std::string LogPath(int n) const { return (base_ / ("log-" + std::to_string(n))).string(); }

    fs::path base_;
    std::string root_;
    std::vector<std::unique_ptr<Qub::ChildProcess>> children_;
    // Time of the kill for each child, 0 for one that was not killed.
    std::vector<int64_t> killedAt_;
};

TEST_F(IPCProcessTest, ProcessesTakeTurnsAndSeeEachOthersChanges) {
    constexpr int kChildren = 3, kTurns = 4;
    // Every child is attached before any takes a turn, so the record lives through the whole test.
    for (int i = 0; i < kChildren; ++i)
        Start("attach;signal attached-" + std::to_string(i) + ";await go;turns " + std::to_string(kTurns) + ";detach");
    for (int i = 0; i < kChildren; ++i) ASSERT_TRUE(AwaitSignal("attached-" + std::to_string(i)));
    Signal("go");
    for (int i = 0; i < kChildren; ++i) EXPECT_EQ(ExitCode(i), 0) << "child " << i;

    // Three children with four turns each make 12. A lower number means that an update was lost
    // between two owners.
    EXPECT_EQ(Turns(), kChildren * kTurns);
    ExpectNoTwoOwnersAtOnce();
    // In the order of ownership every owner found the counter that its
    // predecessors raised, and knew that it had moved when another had raised it.
    struct Own {
        int64_t at;
        int child, counter;
        bool moved;
    };
    std::vector<Own> owns;
    for (int n = 0; n < kChildren; ++n)
        for (const auto& e : Events(n))
            if (e[0] == "own") owns.push_back({std::stoll(e[1]), n, std::stoi(e[2]), e[3] == "1"});
    std::sort(owns.begin(), owns.end(), [](const Own& a, const Own& b) { return a.at < b.at; });
    ASSERT_EQ(owns.size(), static_cast<size_t>(kChildren * kTurns));
    std::vector<bool> seen(kChildren, false);
    for (size_t i = 0; i < owns.size(); ++i) {
        // The record starts at 0 and each turn raises it once before releasing, so the twelve
        // owners find 0 to 11 in order.
        EXPECT_EQ(owns[i].counter, static_cast<int>(i));
        // A child's first ownership counts as moved because its known counter is still -1. Later
        // ones count only when another child owned just before, since IPCRaiseCounter also takes
        // the new value as known. At i = 0 no child has been seen, so the left side is true and
        // owns[i - 1] is not read.
        bool anotherRaised = !seen[owns[i].child] || owns[i - 1].child != owns[i].child;
        EXPECT_EQ(owns[i].moved, anotherRaised) << "ownership " << i;
        seen[owns[i].child] = true;
    }
}

TEST_F(IPCProcessTest, OneInstallationMeetsOnOneRecordWhateverThePathForm) {
    ASSERT_TRUE(IPCAttach(root_ + "/assets.wkx", false));
    // Makes the counter 1, which a newly filled record would not show, so the child's report tells
    // the shared record from a fresh one.
    IPCRaiseCounter();
    int child = Start("attach sub/../ASSETS.WKX;record;signal attached;await done;detach");
    ASSERT_TRUE(AwaitSignal("attached"));
    IPCSharedRecord record;
    ASSERT_TRUE(IPCReadRecord(&record));
    // One from filling the record plus one for the child, which stays attached until the done
    // signal.
    EXPECT_EQ(record.attachCount, 2);
    Signal("done");
    ASSERT_EQ(ExitCode(child), 0);
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.attachCount, 2) << "only the master lowers the count";
    auto events = Events(child);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][1], std::to_string(Qub::Thread::GetProcessId())) << "master";
    EXPECT_EQ(events[0][4], "1") << "change counter";

    // Another installation has a record of its own.
    fs::create_directories(base_ / "other");
    // Being first on its own record, this child is its master and finds counter 0 and count 1,
    // although the other installation's record is still in use.
    int stranger = Start("attach;record;detach", (base_ / "other").string());
    ASSERT_EQ(ExitCode(stranger), 0);
    events = Events(stranger);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][1], std::to_string(children_[stranger]->Id())) << "master";
    EXPECT_EQ(events[0][4], "0") << "change counter";
    EXPECT_EQ(events[0][5], "1") << "attach count";
}

TEST_F(IPCProcessTest, ExclusiveRecordAdmitsOnlyAllowedPatchers) {
    ASSERT_TRUE(IPCAttach(root_ + "/assets.wkx", false));
    // Nothing in this program makes a record exclusive; the test writes the fields as another program would.
    Qub::SharedMemory memory;
    // A second mapping of the same record. The name must be built from the canonical folder, as
    // IPCAttach does, or it would name another record.
    ASSERT_TRUE(memory.ProcessAttach(IPCRecordName(fs::canonical(root_).string()), sizeof(IPCSharedRecord)));
    auto* record = static_cast<IPCSharedRecord*>(memory.Data());
    // Set after this process attached, which would otherwise be refused itself. Its attachment
    // also keeps the record in being, so the children find it and do not fill a new one with
    // exclusive 0.
    record->exclusive = 1;
    // Exit code 3 is a refused attach. With exclusive set, both conditions are needed: the process
    // attaches as a patcher and the record allows patchers, which holds for the last case alone.
    struct Case {
        uint8_t patcherAllowed;
        const char* attach;
        int exitCode;
    } cases[] = {{0, "attach", 3}, {0, "attach-patcher", 3}, {1, "attach", 3}, {1, "attach-patcher", 0}};
    for (const Case& c : cases) {
        record->patcherAllowed = c.patcherAllowed;
        int child = Start(std::string(c.attach) + ";detach");
        // Waiting for the exit here also keeps the next round from changing patcherAllowed while a
        // child is still attaching.
        EXPECT_EQ(ExitCode(child), c.exitCode) << c.attach << " with patchers allowed " << int(c.patcherAllowed);
    }
}

TEST_F(IPCProcessTest, ThirdProcessWaitsUntilTheRequesterHasBecomeOwner) {
    int a = Start("attach;own;signal a-owns;await a-go;work;release;detach");
    ASSERT_TRUE(AwaitSignal("a-owns"));
    // The work comes before the signal, so once b-owns exists the turns of both a and b are in the
    // file.
    int b = Start("attach;own;work;signal b-owns;await b-go;release;detach");
    ASSERT_TRUE(IPCAttach(root_ + "/assets.wkx", false));
    IPCSharedRecord record;
    // The third child may start only when b holds the requester slot; otherwise the two would race
    // for it.
    for (int i = 0; i < kChildTimeoutMs && IPCReadRecord(&record) && record.requester != children_[b]->Id(); ++i)
        Qub::Time::Delay(1);
    ASSERT_EQ(record.requester, children_[b]->Id());
    int c = Start("attach;own;work;release;detach");
    // Three polling periods of 50 ms, time for the third child to start, attach and try for the
    // slot.
    Qub::Time::Delay(150);
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.owner, children_[a]->Id());
    EXPECT_EQ(record.requester, children_[b]->Id()) << "the third process does not take the slot";

    Signal("a-go");
    ASSERT_TRUE(AwaitSignal("b-owns"));
    Qub::Time::Delay(150);
    EXPECT_EQ(Turns(), 2) << "the third process waits while the requester owns";
    // Having become owner, the requester gave its slot back, and the third process took it.
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.requester, children_[c]->Id());
    Signal("b-go");
    for (int n : {a, b, c}) EXPECT_EQ(ExitCode(n), 0) << "child " << n;
    EXPECT_EQ(Turns(), 3);
    ExpectNoTwoOwnersAtOnce();
}

TEST_F(IPCProcessTest, WaitersGetPastAKilledOwner) {
    // Attaches before the owner does, so the process killed later is not the master, and the
    // record outlives it.
    int master = Start("attach;signal m;await a-owns;own;work;release;detach");
    int owner = Start("await m;attach;own;signal a-owns;hang");
    int waiter = Start("await a-owns;attach;own;work;release;detach");
    ASSERT_TRUE(AwaitSignal("a-owns"));
    Qub::Time::Delay(150);
    EXPECT_EQ(Turns(), 0) << "nobody works while the owner lives";
    // The dead process id stays in the owner slot. The waiters find through IPCIdle that it no
    // longer has the mutex open, clear the slot and go on.
    Kill(owner);
    EXPECT_EQ(ExitCode(master), 0);
    EXPECT_EQ(ExitCode(waiter), 0);
    EXPECT_EQ(Turns(), 2);
    ExpectNoTwoOwnersAtOnce();
}

TEST_F(IPCProcessTest, AWaiterTakesOverFromAKilledMaster) {
    // Master and owner in one process, so the kill leaves two dead entries in the record.
    int master = Start("attach;own;signal m-owns;hang");
    int first = Start("await m-owns;attach;own;record;work;release;detach");
    int second = Start("await m-owns;attach;own;record;work;release;detach");
    ASSERT_TRUE(AwaitSignal("m-owns"));
    // Gives the waiters time to attach and start polling before the master dies.
    Qub::Time::Delay(100);
    Kill(master);
    EXPECT_EQ(ExitCode(first), 0);
    EXPECT_EQ(ExitCode(second), 0);
    EXPECT_EQ(Turns(), 2);
    ExpectNoTwoOwnersAtOnce();
    std::string waiters[] = {std::to_string(children_[first]->Id()), std::to_string(children_[second]->Id())};
    for (int n : {first, second})
        for (const auto& e : Events(n))
            if (e[0] == "record") {
                // Either waiter may take the role, depending on whose IPCIdle first finds the
                // master gone. That check comes before the clearing of the owner slot in the same
                // call.
                EXPECT_TRUE(e[1] == waiters[0] || e[1] == waiters[1]) << "master " << e[1];
            }
}

TEST_F(IPCProcessTest, RecordLeftByKilledProcessesIsReset) {
    // Two raises leave the counter at 2, so the 0 expected at the end shows a reset.
    int owner = Start("attach;own;raise;raise;signal one;hang");
    int waiter = Start("await one;attach;signal two;own");
    ASSERT_TRUE(AwaitSignal("two"));
    // The waiter dies first. In the other order it could clear the dead owner's slot and take the
    // database over before its own end.
    Kill(waiter);
    Kill(owner);
    // With both processes gone this one is the first again, so the attach fills the record anew
    // instead of adding to what was left.
    ASSERT_TRUE(IPCAttach(root_ + "/assets.wkx", false));
    IPCSharedRecord record;
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.master, Qub::Thread::GetProcessId());
    EXPECT_EQ(record.owner, kIPCNoProcess);
    EXPECT_EQ(record.requester, kIPCNoProcess);
    EXPECT_EQ(record.changeCounter, 0);
    EXPECT_EQ(record.attachCount, 1);
}

TEST_F(IPCProcessTest, SurvivorsCarryOnAfterAKillAtAnyPoint) {
    // From "during start-up and attach" to "in the middle of the turns", each time another victim.
    constexpr int kChildren = 3, kTurns = 3;
    const int delaysMs[] = {0, 40, 120};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("kill after " + std::to_string(delaysMs[round]) + " ms");
        // Each round needs its own folder, turn file and children. The fixture's functions are
        // called directly because the framework calls them once per test.
        TearDown();
        SetUp();
        // The children do not report that they have attached, so the early kill can hit one that
        // is still starting.
        for (int i = 0; i < kChildren; ++i) Start("attach;await go;turns " + std::to_string(kTurns) + ";detach");
        Signal("go");
        Qub::Time::Delay(delaysMs[round]);
        int victim = round % kChildren;
        Kill(victim);
        for (int i = 0; i < kChildren; ++i)
            if (i != victim) {
                EXPECT_EQ(ExitCode(i), 0) << "child " << i;
            }
        ExpectNoTwoOwnersAtOnce();
        int victimTurns = 0;
        for (const auto& e : Events(victim)) victimTurns += e[0] == "release";
        // The two survivors make 3 turns each. A victim that logged 2 releases brings this to 8,
        // and the file may then hold 8 or 9.
        int expected = (kChildren - 1) * kTurns + victimTurns;
        // The victim may have written its turn and died before it logged it.
        EXPECT_GE(Turns(), expected);
        EXPECT_LE(Turns(), expected + 1);
    }
}

int gGuardReloads = 0;
void CountGuardReload() { ++gGuardReloads; }

TEST_F(IPCProcessTest, GuardWaitsForTheOwnerInAnotherProcessUnlessItMayNot) {
    // After releasing, the child stays alive and attached until the end signal, so the guard gets
    // the database through a real release and not by clearing a dead owner.
    int owner = Start("attach;own;signal owns;await go;release;await end;detach");
    ASSERT_TRUE(AwaitSignal("owns"));
    ASSERT_TRUE(IPCAttach(root_ + "/assets.wkx", false));
    gGuardReloads = 0;
    PymSetGuardServices({CountGuardReload, nullptr});
    PymSetDatabaseOpen(true);
    const int32_t self = Qub::Thread::GetProcessId();
    IPCSharedRecord record;

    uint64_t start = Qub::Time::Ms();
    // The guard is a temporary that is gone at the end of the statement, so the next attempt
    // starts without it.
    EXPECT_FALSE(PymAccessGuard(false, kPymAccessOneAttempt | kPymAccessNoRequest).IsHeld());
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.requester, kIPCNoProcess);
    EXPECT_FALSE(PymAccessGuard(false, kPymAccessTimed).IsHeld());
    ASSERT_TRUE(IPCReadRecord(&record));
    EXPECT_EQ(record.requester, self) << "registered to be next";
    EXPECT_LT(Qub::Time::Ms() - start, 1000u) << "ownership is not waited for in these modes";
    EXPECT_TRUE(PymDatabaseLock().IsFree());

    // Signals from a second thread because this one blocks in the guard until the child has
    // released.
    std::thread releaser([&] {
        Qub::Time::Delay(100);
        Signal("go");
    });
    {
        PymAccessGuard guard(false, 0);
        EXPECT_TRUE(guard.IsHeld());
        EXPECT_TRUE(IPCIsOwner());
        // Nobody raised the shared counter, but the known counter is still -1 from attaching and
        // differs from it.
        EXPECT_EQ(gGuardReloads, 1);
    }
    releaser.join();
    Signal("end");
    EXPECT_EQ(ExitCode(owner), 0);
}

// Claims a display target, which the ownership wait requires before it shows a screen, and counts
// the calls instead of drawing.
class RecordingScreen : public BlockingScreen {
public:
    bool HasDisplayTarget() const override { return true; }
    void Show() override { ++shows; }
    void Update() override { ++updates; }
    void Hide() override { ++hides; }
    int shows = 0, updates = 0, hides = 0;
};

TEST_F(IPCProcessTest, MainThreadShowsTheWaitScreenWhileAnotherProcessOwns) {
    int owner = Start("attach;own;signal owns;await go;release;detach");
    ASSERT_TRUE(AwaitSignal("owns"));
    ASSERT_TRUE(IPCAttach(root_ + "/assets.wkx", false));
    RecordingScreen screen;
    // The screen lives on this function's stack, so the previous one must be put back before the
    // test returns.
    BlockingScreen* previous = BlockingScreen::Replace(&screen);
    // The wait screen appears on the main thread alone, so the thread that is about to wait must
    // be registered as such.
    SetMainThread();
    std::thread releaser([&] {
        // Longer than two polling periods of 50 ms, so the wait goes through at least one Update.
        // The exact number depends on timing, while Show and Hide are called once per wait.
        Qub::Time::Delay(120);
        Signal("go");
    });
    IPCOwnDatabase();
    releaser.join();
    BlockingScreen::Replace(previous);
    EXPECT_TRUE(IPCIsOwner());
    EXPECT_EQ(screen.shows, 1);
    EXPECT_GE(screen.updates, 1);
    EXPECT_EQ(screen.hides, 1);
    EXPECT_EQ(ExitCode(owner), 0);
}

}  // namespace
