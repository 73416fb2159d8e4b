/*
 * Exercises the message store behind ErrorHandler::Instance(): which reports are recorded, which
 * are dropped as repeats, and how removal, clearing and assignment affect both the records and
 * that repeat check. The tests report through one shared instance and read the outcome from the
 * returned bool, GetMessages() and the fixture's Errors() and Warnings() lists. Within a test the
 * order of reports matters, because each one is compared with what earlier ones left behind.
 */
#include "validation/error_handler.h"

#include <gtest/gtest.h>

#include <functional>

#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

class ErrorHandlerTest : public VeskTest {
protected:
    ErrorHandler& H() { return ErrorHandler::Instance(); }
    // Stand-ins for owners: only their addresses count.
    Container* C(int i) { return reinterpret_cast<Container*>(&owners_[i]); }
    // Tags start at offset 4, so no tag has the same address as a container; i runs from 0 to 3
    // for both.
    Tag* T(int i) { return reinterpret_cast<Tag*>(&owners_[4 + i]); }
    char owners_[8] = {};
};

TEST_F(ErrorHandlerTest, RepeatsAreDroppedByOwnerAndText) {
    Qub::PString a("a"), b("b");
    struct Step {
        const char* what;
        bool recorded;
    };
    std::vector<std::pair<std::function<bool()>, Step>> steps = {
        {[&] { return H().TagError(a, T(0)); }, {"first tag error", true}},
        {[&] { return H().TagError(a, T(0)); }, {"same tag, same text", false}},
        {[&] { return H().TagWarning(a, T(0)); }, {"a warning repeats an error of the same tag", false}},
        {[&] { return H().TagError(a, T(1)); }, {"another tag", true}},
        {[&] { return H().TagNote(b, T(0)); }, {"same tag, other text", true}},
        {[&] { return H().ContainerWarning(b, C(0)); }, {"a container's own records", true}},
        {[&] { return H().ContainerError(b, C(0)); }, {"same container, same text", false}},
        {[&] { return H().Error(b); }, {"a plain report compares with every record", false}},
        {[&] { return H().Warning(Qub::PString("c")); }, {"a new plain text", true}},
        {[&] { return H().Note(Qub::PString("c")); }, {"a plain repeat of any severity", false}},
    };
    for (auto& [report, step] : steps) EXPECT_EQ(report(), step.recorded) << step.what;
    // The five are "a" for T(0), "a" for T(1), "b" for T(0), "b" for C(0) and the plain "c". The
    // "b" of T(0) is a note, so it shows up in neither list checked below.
    ASSERT_EQ(H().GetMessages().size(), 5u);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(H().IsNewText(b));
    EXPECT_TRUE(H().IsNewText(Qub::PString("d")));
}

TEST_F(ErrorHandlerTest, RemovingAnOwnersMessageTakesOnlyItsFirstRecord) {
    H().TagError(Qub::PString("one"), T(0));
    H().TagError(Qub::PString("two"), T(0));
    H().ContainerError(Qub::PString("three"), C(0));
    H().RemoveTagMessage(T(0));
    // T(1) has no record, so this call must leave the messages of the other owners alone.
    H().RemoveTagMessage(T(1));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"two", "three"}));
    // The removed text counts as new again, for the owner and for plain reports.
    EXPECT_TRUE(H().TagError(Qub::PString("one"), T(0)));
    H().RemoveContainerMessage(C(0));
    EXPECT_TRUE(H().Error(Qub::PString("three")));
    H().ClearMessages();
    EXPECT_TRUE(H().GetMessages().empty());
    EXPECT_TRUE(H().TagError(Qub::PString("two"), T(0)));
}

TEST_F(ErrorHandlerTest, AssignedMessagesReplaceTheRecordsAndCountAsReported) {
    H().TagError(Qub::PString("one"), T(0));
    H().ContainerWarning(Qub::PString("two"), C(0));
    ErrorHandler::MessageList saved = H().GetMessages();
    // The handler gets its own list as the argument: assigning it must not empty the records
    // before they are copied.
    EXPECT_EQ(&H().AssignMessages(H().GetMessages()), &H().GetMessages());
    EXPECT_EQ(H().GetMessages().size(), 2u);

    H().ClearMessages();
    H().Error(Qub::PString("gone"));
    const ErrorHandler::MessageList& list = H().AssignMessages(saved);
    EXPECT_EQ(&list, &H().GetMessages());
    EXPECT_EQ(Errors(), (std::vector<std::string>{"one"}));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"two"}));
    EXPECT_EQ(list.front().tag, T(0));
    // The copies are repeats for the owners, and removable, like reports.
    EXPECT_FALSE(H().TagError(Qub::PString("one"), T(0)));
    // "gone" was recorded before the assignment, so the texts known to the repeat check have to be
    // replaced together with the list.
    EXPECT_TRUE(H().IsNewText(Qub::PString("gone")));
    H().RemoveContainerMessage(C(0));
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(ErrorHandlerTest, VerboseEchoCarriesThePrefixAndTheRecordDoesNot) {
    testing::internal::CaptureStdout();
    H().SetVerbose(true);
    H().Warning(Qub::PString("50% done"));
    H().SetVerbose(false);
    H().Error(Qub::PString("quiet"));
    // The percent sign must come out literally, so the text may not serve as a format string.
    // "quiet" is missing because verbose was already off.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), M(126) + "50% done\n");
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"50% done"}));
}

}  // namespace
}  // namespace VeskLib
