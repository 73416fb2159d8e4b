/*
 * Builds small class hierarchies in a symbol table and checks lookup, derivation, object layout,
 * dumping and reference numbering against exact values. The fixture routes what the table reports
 * into a log, so the tests on derivation compare whole message texts. Symbols are declared through
 * helpers at the current scope depth, bases are added by name as pending, and offsets hold only
 * once those bases are resolved, by a direct call or by asking for a slot. Expected numbers follow
 * from two slots in front of each class's variables and from the character hash that orders each
 * symbol set.
 */
#include "scriptc/symbol_table.h"

#include <gtest/gtest.h>

#include <string>

#include "scriptc/compile_log.h"
#include "scriptc/compile_unit.h"

namespace GSCompiler {
namespace {

class SymbolTableTest : public ::testing::Test {
protected:
    // The unit gets its log before the table reports through it. The dependent file has to exist
    // before any class is made, because a new class takes the current one as its declaring source.
    void SetUp() override {
        table.Init();
        unit.Init(nullptr, &log);
        unit.SetFileName("main.gs");
        table.reportUnit = &unit;
        table.currentDependent = table.NewDependentSymbol("main.gs");
        ASSERT_TRUE(table.Declare(nullptr, table.currentDependent, false));
    }

    GSClassSymbol* Class(const char* name, uint32_t flags = 0) {
        GSClassSymbol* cls = table.NewClassSymbol(name);
        cls->flags = flags;
        EXPECT_TRUE(table.Declare(nullptr, cls, false)) << name;
        return cls;
    }
    GSVariableSymbol* Variable(GSClassSymbol* cls, const char* name) {
        GSVariableSymbol* v = table.NewVariableSymbol(name);
        EXPECT_TRUE(table.Declare(cls, v, true)) << name;
        return v;
    }
    // Nothing here declares parameters one by one, so the count is set by hand: "::f(int,int)"
    // gets a localCounter of 3, which stands for two arguments in FindFunctions.
    GSFunctionSymbol* Function(GSClassSymbol* cls, const char* key, int parameters) {
        GSFunctionSymbol* f = table.NewFunctionSymbol(key);
        f->localCounter = parameters + 1;
        EXPECT_TRUE(table.Declare(cls, f, true)) << key;
        return f;
    }
    // The start value -99 matches no expected slot, so a GetSlot that writes nothing also fails
    // the caller's comparison.
    int32_t Slot(GSSymbol* symbol, GSClassSymbol* seenFrom) {
        int32_t slot = -99;
        EXPECT_EQ(symbol->GetSlot(seenFrom, slot), 0);
        return slot;
    }
    std::string Messages() const {
        std::string s;
        for (size_t i = 0; i < log.Count(); ++i) s += std::string(log.Message(i)) + "\n";
        return s;
    }

    GSSymbolTable table;
    CompileLog log;
    CompileUnit unit;
};

TEST_F(SymbolTableTest, NamesAreCaseSensitiveExceptFileNames) {
    Class("Train");
    EXPECT_TRUE(table.Declare(nullptr, table.NewClassSymbol("train"), false));
    // A refused symbol is declared nowhere but still belongs to the table, so it is given back
    // with Release.
    GSDependentSymbol* again = table.NewDependentSymbol("MAIN.gs");
    EXPECT_FALSE(table.Declare(nullptr, again, false));
    table.Release(again);
    EXPECT_EQ(table.FindGlobal("main.gs"), table.currentDependent);
}

TEST_F(SymbolTableTest, LocalsShadowMembersOnlyWithoutTheLevelZeroFlag) {
    GSClassSymbol* cls = Class("Loco");
    GSVariableSymbol* member = Variable(cls, "speed");
    ASSERT_TRUE(table.OpenScope());
    ASSERT_TRUE(table.OpenScope());
    GSVariableSymbol* local = table.NewVariableSymbol("speed");
    // Members take their number from the class at level 0 only. At depth 2 the local keeps the 3
    // set here although numbering is asked for, and ownVariables stays 1.
    local->index = 3;
    ASSERT_TRUE(table.Declare(cls, local, true));
    EXPECT_EQ(local->flags & kSymLocalMember, kSymLocalMember);
    EXPECT_EQ(cls->FindMember("speed", true), member);
    EXPECT_EQ(cls->FindMember("speed", false), local);
    EXPECT_EQ(Slot(local, cls), 3);
    // Closing the scope releases the local, so its pointer must not be used below; its slot is
    // read before this.
    table.CloseScope();
    EXPECT_EQ(cls->FindMember("speed", false), member);
    EXPECT_EQ(cls->ownVariables, 1);
}

TEST_F(SymbolTableTest, DerivationChecks) {
    struct Case {
        uint32_t baseFlags;
        const char* message;
    } cases[] = {
        {0x8, "main.gs(7) : Cannot extend final class A, line 7.\n"},
        {0x4 | 0x8, "main.gs(7) : Cannot extend static class A, line 7.\n"},
    };
    for (const Case& c : cases) {
        // Each round starts from an empty table, since A and B are declared again under the same
        // names.
        SetUp();
        Class("A", c.baseFlags);
        GSClassSymbol* b = Class("B");
        b->AddPendingBase("A", 7);
        EXPECT_FALSE(b->ResolveBases());
        EXPECT_EQ(Messages(), c.message);
        EXPECT_FALSE(b->ResolveBases());  // reported once
        EXPECT_EQ(log.Count(), 1u);
        // The next round compares the whole log, so this round's message must be gone by then.
        log.Print("", true);
    }
}

TEST_F(SymbolTableTest, UndeclaredAndCyclicBases) {
    GSClassSymbol* a = Class("A");
    GSClassSymbol* b = Class("B");
    b->AddPendingBase("A", 2);
    GSClassSymbol* c = Class("C");
    c->AddPendingBase("A", 3);
    // B already brings A, so C would inherit A twice. That repeat is reported with the same
    // wording as a cycle, naming A on both sides.
    c->AddPendingBase("B", 3);
    GSClassSymbol* d = Class("D");
    d->AddPendingBase("Nowhere", 4);
    // Bases that name each other, as an included file may declare them.
    GSClassSymbol* x = Class("X");
    GSClassSymbol* y = Class("Y");
    x->AddPendingBase("Y", 5);
    y->AddPendingBase("X", 6);

    EXPECT_TRUE(b->ResolveBases());
    EXPECT_FALSE(c->ResolveBases());
    EXPECT_FALSE(d->ResolveBases());
    EXPECT_FALSE(x->ResolveBases());
    EXPECT_EQ(Messages(),
              "main.gs(3) : Class A and A causes cyclic derivation, line 3.\n"
              "main.gs(4) : Class Nowhere has not been declared, line 4.\n"
              "main.gs(5) : Class X and Y causes cyclic derivation, line 5.\n");
    EXPECT_EQ(b->Ancestors().size(), 1u);
    EXPECT_EQ(b->Ancestors()[0].cls, a);
}

TEST_F(SymbolTableTest, ObjectLayout) {
    GSClassSymbol* a = Class("A");
    GSVariableSymbol* a0 = Variable(a, "a0");
    Variable(a, "a1");
    GSVariableSymbol* a2 = Variable(a, "a2");
    GSClassSymbol* b = Class("B");
    b->AddPendingBase("A", 1);
    GSVariableSymbol* b0 = Variable(b, "b0");

    EXPECT_EQ(Slot(a0, a), 2);
    EXPECT_EQ(Slot(a2, a), 4);
    EXPECT_EQ(Slot(b0, b), 7);  // resolving B's bases first: 2 + 2 + 3
    // The base is 2 until B's bases are resolved, which the slot query above has done.
    EXPECT_EQ(b->variableBase, 7);
    // A's block starts at offset 2 in B, and its variables start 2 further in: a0 is 2 + 2 + 0 =
    // 4, a2 is 2 + 2 + 2 = 6.
    EXPECT_EQ(Slot(a0, b), 4);
    EXPECT_EQ(Slot(a2, b), 6);

    // Two direct bases: the second sits after the first and its variables.
    GSClassSymbol* c = Class("C");
    Variable(c, "c0");
    GSClassSymbol* d = Class("D");
    d->AddPendingBase("A", 1);
    d->AddPendingBase("C", 1);
    ASSERT_TRUE(d->ResolveBases());
    ASSERT_EQ(d->Ancestors().size(), 2u);
    EXPECT_EQ(d->Ancestors()[0].variableOffset, 2);
    EXPECT_EQ(d->Ancestors()[1].variableOffset, 2 + 2 + 3);

    int32_t slot = 0;
    // GetSlot is called directly because the Slot helper expects success.
    EXPECT_NE(b0->GetSlot(c, slot), 0);  // B is no ancestor of C
}

TEST_F(SymbolTableTest, AncestorsAreListedDepthFirstWithTheirOffsets) {
    // E isclass D, F; D isclass A, C: E's list is D, A, C, F.
    GSClassSymbol* a = Class("A");
    Variable(a, "a0");
    GSClassSymbol* c = Class("C");
    Variable(c, "c0");
    Variable(c, "c1");
    GSClassSymbol* d = Class("D");
    d->AddPendingBase("A", 1);
    d->AddPendingBase("C", 1);
    GSClassSymbol* f = Class("F");
    GSClassSymbol* e = Class("E");
    e->AddPendingBase("D", 2);
    e->AddPendingBase("F", 2);
    // This one call resolves D's bases as well, so D can be queried below without a call of its
    // own.
    ASSERT_TRUE(e->ResolveBases());
    std::string list;
    for (const GSClassSymbol::Ancestor& x : e->Ancestors())
        list += std::string(x.cls->name) + "@" + std::to_string(x.variableOffset) + (x.direct ? "d " : " ");
    // D at 2; within D, A at 2 and C at 2 + 2 + 1; F after D's variable base, 2 + (2 + 2 + 1 + 2 + 2).
    EXPECT_EQ(list, "D@2d A@4 C@7 F@11d ");
    EXPECT_EQ(e->AncestorCount(), 4u);
    GSClassSymbol::Ancestor record{};
    ASSERT_TRUE(e->FindAncestor("C", record));
    EXPECT_EQ(record.variableOffset, 7);
    // C is reached through D, so its record is not direct, though its offset is already the one
    // within E: 2 + 5 = 7.
    EXPECT_FALSE(record.direct);
    EXPECT_FALSE(d->FindAncestor("F", record));
    EXPECT_EQ(f->AncestorCount(), 0u);
}

TEST_F(SymbolTableTest, DumpWritesEverySymbol) {
    table.currentDependent->sourceChecksum = 0x1234ABCD;
    table.currentDependent->fileNameChecksum = 0xBEEF;
    GSClassSymbol* a = Class("A", kSpecGame);
    Variable(a, "x")->type = 2;
    GSClassSymbol* b = Class("B");
    b->AddPendingBase("A", 1);
    GSVariableSymbol* t = Variable(b, "t");
    t->type = 5;
    t->className = "Train";
    t->flags = kSpecPublic;
    GSFunctionSymbol* f = Function(b, "::Go(int)", 1);
    f->type = 0;
    // B's line lists "2:A,", its ancestor with the variable offset, so the base has to be resolved
    // before dumping.
    ASSERT_TRUE(b->ResolveBases());
    log.Print("", true);
    table.Dump(log);
    // The order comes from the hash buckets. Of 61 table buckets, "A" falls in 65 % 61 = 4, "B" in
    // 5 and "main.gs" in 115345 % 61 = 55. Of B's 31 member buckets, "::Go(int)" falls in 13 and
    // "t" in 116 % 31 = 23, so the function precedes the variable declared before it.
    EXPECT_EQ(Messages(), "Symbol Table\n"
                          "========================================\n"
                          "0:A game  (main.gs)::\n"
                          "========================================\n"
                          "0:0:int x \n"
                          "========================================\n"
                          "0:B  (main.gs)::2:A,\n"
                          "========================================\n"
                          "0:0:void ::Go(int) \n"
                          "0:0:object<Train> t public \n"
                          "\nDependent \"main.gs\", crc 0x1234ABCD, filename crc 0xBEEF\n\n");
}

TEST_F(SymbolTableTest, FunctionsByArgumentCountAndAncestors) {
    GSClassSymbol* base = Class("Base");
    GSFunctionSymbol* f2 = Function(base, "::f(int,int)", 2);
    Function(base, "::f(int)", 1);
    GSClassSymbol* derived = Class("Derived");
    derived->AddPendingBase("Base", 1);
    ASSERT_TRUE(derived->ResolveBases());
    GSFunctionSymbol* g = Function(derived, "::g(float,int)", 2);

    std::vector<GSFunctionSymbol*> found;
    EXPECT_EQ(derived->FindFunctions("f", found, 1024, 2, true), 1u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], f2);
    found.clear();
    // Without the ancestor search Derived has no f, so the list stays empty and g lands at index 0
    // in the next call.
    EXPECT_EQ(derived->FindFunctions("f", found, 1024, 2, false), 0u);
    EXPECT_EQ(derived->FindFunctions("g", found, 1024, 2, true), 1u);
    EXPECT_EQ(found[0], g);
    EXPECT_EQ(Slot(g, derived), 2);   // after the two functions of Base
    EXPECT_EQ(Slot(f2, derived), 0);
}

TEST_F(SymbolTableTest, ReferencesAreNumberedInOrderOfFirstUse) {
    GSClassSymbol* base = Class("Base");
    GSFunctionSymbol* f = Function(base, "::f()", 0);
    Class("Other");
    table.ResetReferences();
    EXPECT_EQ(f->referenceIndex, -1);

    GSClassSymbol* derived = Class("Derived");
    derived->AddPendingBase("Base", 1);
    ASSERT_TRUE(derived->ResolveBases());
    // Resolving Derived refers to Base and numbers its function too. Classes and functions count
    // separately, so both get 0. Derived itself gets no number, which leaves 1 for Other.
    EXPECT_EQ(base->referenceIndex, 0);
    EXPECT_EQ(f->referenceIndex, 0);
    GSSymbol* other = table.Lookup("Other", nullptr, false, false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->referenceIndex, 1);
    EXPECT_EQ(table.ReferencedClasses().size(), 2u);

    table.ResetReferences();
    EXPECT_EQ(base->referenceIndex, -1);
    EXPECT_EQ(f->referenceIndex, -1);
    EXPECT_TRUE(table.ReferencedFunctions().empty());
}

TEST_F(SymbolTableTest, ScopesStopAtTheDeepestLevel) {
    int opened = 0;
    while (table.OpenScope()) ++opened;
    // Level 0 is open from the start, so 63 of the 64 levels can be opened.
    EXPECT_EQ(opened, kScopeLevels - 1);
    // 37 of these calls find no open scope; they must leave the depth at 0 and release nothing.
    for (int i = 0; i < 100; ++i) table.CloseScope();
    EXPECT_EQ(table.Depth(), 0);
    EXPECT_EQ(table.FindGlobal("main.gs"), table.currentDependent);  // level 0 survives
}

TEST_F(SymbolTableTest, MembersWalkInHashOrder) {
    GSClassSymbol* cls = Class("K");
    // Buckets of 31: "a" is 97 % 31 = 4, "b" 98 % 31 = 5, "bc" = 98 * 3 + 99 = 393 % 31 = 21.
    Variable(cls, "bc");
    Variable(cls, "b");
    Variable(cls, "a");
    std::string order;
    for (GSSymbol* s : cls->Members()) order += std::string(s->name) + " ";
    EXPECT_EQ(order, "a b bc ");
}

}  // namespace
}  // namespace GSCompiler
