/*
 * Exercises ResultsLog through its public calls: counts and the printed flag, the asset stack,
 * texts with percent signs, assignment and linked recipients. Lines are read back with LineAt, and
 * AssetTag turns a line's asset into text for comparison. The last test follows a property's
 * reference count through a log's life.
 */
#include "base/results_log.h"

#include <gtest/gtest.h>

namespace {

std::string AssetTag(const ResultsLog::Line* line) {
    Qub::String text;
    line->asset.ToText(text);
    return text.Std();
}

TEST(ResultsLogTest, CountsAndPrintedFlag) {
    ResultsLog log;
    EXPECT_TRUE(log.IsPrinted());
    // The list holds three errors, one warning and two successes. Types 1 and 7 raise no count but
    // are stored like the others, which gives 8 lines.
    for (int t : {3, 3, 3, 2, 4, 4, 1, 7}) log.AddMessage(t, PropertyRef(), "line %d", t);
    EXPECT_EQ(log.ErrorCount(), 3);
    EXPECT_EQ(log.WarningCount(), 1);
    EXPECT_EQ(log.SuccessCount(), 2);
    EXPECT_FALSE(log.IsPrinted());
    EXPECT_EQ(log.LineCount(), 8u);
    EXPECT_EQ(log.LineAt(7)->type, 7);
    EXPECT_EQ(log.LineAt(7)->text.Std(), "line 7");
    log.ForEachLineMarkPrinted([](const ResultsLog::Line&) {});
    EXPECT_TRUE(log.IsPrinted());
}

TEST(ResultsLogTest, AssetContextStackNamesLinesWithoutAnAsset) {
    ResultsLog log;
    PropertyRef a = MakeAssetProperty(KUID(5, 10, 0));
    PropertyRef b = MakeAssetProperty(KUID(6, 11, 2));
    log.PushAsset(a);
    log.AddMessage(3, PropertyRef(), "under a");
    // An asset given with the line takes precedence over a, which is on top of the stack here.
    log.AddMessage(3, b, "explicit b");
    log.PopAsset();
    log.AddMessage(3, PropertyRef(), "none");
    EXPECT_EQ(AssetTag(log.LineAt(0)), "<kuid:5:10>");
    EXPECT_EQ(AssetTag(log.LineAt(1)), "<kuid2:6:11:2>");
    EXPECT_EQ(AssetTag(log.LineAt(2)), "");
}

TEST(ResultsLogTest, OutsideTextKeepsPercentSigns) {
    ResultsLog log;
    log.AddText(3, PropertyRef(), "100% of %s and %n");
    // Only the format is scanned for conversions, so the %d inside the argument comes out as text.
    log.AddMessage(3, PropertyRef(), "path: %s", "C:\\50%d");
    EXPECT_EQ(log.LineAt(0)->text.Std(), "100% of %s and %n");
    EXPECT_EQ(log.LineAt(1)->text.Std(), "path: C:\\50%d");
}

TEST(ResultsLogTest, AssignCopiesLinesAndCountsAndSelfAssignIsANoOp) {
    ResultsLog source;
    source.AddMessage(3, MakeAssetProperty(KUID(1, 2, 0)), "e");
    source.AddMessage(2, PropertyRef(), "w");
    ResultsLog target;
    target.AddMessage(4, PropertyRef(), "old");
    target.Assign(source);
    EXPECT_EQ(target.LineCount(), 2u);
    EXPECT_EQ(target.ErrorCount(), 1);
    EXPECT_EQ(target.WarningCount(), 1);
    EXPECT_EQ(target.SuccessCount(), 0);
    EXPECT_FALSE(target.IsPrinted());
    EXPECT_EQ(AssetTag(target.LineAt(0)), "<kuid:1:2>");
    // Self-assignment must leave the two lines and the counts as they are.
    target.Assign(target);
    EXPECT_EQ(target.LineCount(), 2u);
}

class Counter : public NuMessageRecipient {
public:
    int Receive(NuMessageData& message) override {
        if (message.name == ListUpdated()) ++updates;
        if (message.name == PipeClosed()) ++closed;
        return 0;
    }
    int updates = 0;
    int closed = 0;
};

TEST(ResultsLogTest, LinkedRecipientsHearEachLineAndTheClose) {
    Counter counter;
    {
        ResultsLog log;
        // Added before Connect, so counter misses it and ends at 2 updates for 3 lines.
        log.AddMessage(1, PropertyRef(), "unheard");
        NuMessageRecipient::Connect(log, counter);
        log.AddMessage(1, PropertyRef(), "heard");
        log.AddMessage(1, PropertyRef(), "heard");
        EXPECT_EQ(counter.updates, 2);
    }
    // The log's destructor has run at the end of the block, and the recipient heard the close
    // once.
    EXPECT_EQ(counter.closed, 1);
}

TEST(PropertyTest, SharedPropertyLivesUntilItsLastHolderGoes) {
    auto* raw = new KestroPropertyAssetID(Qub::PString("AssetID"), KUID(1, 2, 0));
    PropertyRef creator;
    creator.Attach(raw);
    {
        ResultsLog log;
        log.PushAsset(creator);
        log.AddMessage(1, PropertyRef(), "a");
        log.AddMessage(1, creator, "b");
        // Four references: creator, the asset stack, line "a", which took its asset from the
        // stack, and line "b", which was given it. Destroying the log gives back three of them.
        EXPECT_EQ(raw->ReferenceCountValue(), 4);
    }
    EXPECT_EQ(raw->ReferenceCountValue(), 1);
    Qub::String text;
    PropertyRef().ToText(text);
    EXPECT_EQ(text.Std(), "");
    MakeAssetProperty(KUID::Null()).ToText(text);
    EXPECT_EQ(text.Std(), "<NULL>");
}

}  // namespace
