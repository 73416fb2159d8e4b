/*
 * Keeps the symbols of a build, from files and classes down to locals, and answers look-ups by
 * name. A symbol is created in the arena, which owns it, then Declare enters it into the table or
 * a class and notes it in the current scope; CloseScope takes it out again and destroys it. Base
 * classes start as pending names and are resolved on demand, which also fixes the slot offsets
 * that AncestorWalk and GetSlot add up. Separately, classes and functions receive reference
 * numbers in order of first use, restarted by ResetReferences.
 */
#include "scriptc/symbol_table.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "engine/qstring.h"
#include "scriptc/compile_log.h"
#include "scriptc/compile_unit.h"
#include "scriptc/types.h"

namespace GSCompiler {

namespace {

// One formatted line into the log, at most 255 characters as every compiler message.
void DumpLine(CompileLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DumpLine(CompileLog& log, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log.Add(text);
}

// A variable or function: index, level, type (with its class), name, specifiers.
void DumpTyped(CompileLog& log, const GSSymbol& symbol, const char* className) {
    std::string specifiers = SpecifierText(symbol.flags);
    if (className)
        DumpLine(log, "%d:%d:%s<%s> %s %s", symbol.index, symbol.level, TypeName(symbol.type), className, symbol.name,
                 specifiers.c_str());
    else
        DumpLine(log, "%d:%d:%s %s %s", symbol.index, symbol.level, TypeName(symbol.type), symbol.name, specifiers.c_str());
}

}  // namespace

uint32_t SymbolHash(std::string_view name) {
    uint32_t h = 0;
    // Each byte is widened as a signed value, so names with bytes above 127 hash alike whatever
    // the platform's plain char is. Overflow wraps. For "ab" the result is 97 * 3 + 98 = 389.
    for (char c : name) h = h * 3 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
}

// ---- SymbolSet

int SymbolSet::Order::Compare(uint32_t ha, std::string_view na, int32_t la, uint32_t hb, std::string_view nb,
                              int32_t lb) const {
    // Sorts by bucket, then by name, then by level with the deepest first. One name may thus be
    // held at several levels side by side, and two symbols count as equal just when name and level
    // both agree.
    uint32_t ba = ha % buckets, bb = hb % buckets;
    if (ba != bb) return ba < bb ? -1 : 1;
    int byName = na.compare(nb);
    if (byName != 0) return byName;
    if (la == lb) return 0;
    return la > lb ? -1 : 1;
}

bool SymbolSet::Order::operator()(const GSSymbol* a, const GSSymbol* b) const {
    return Compare(a->hash, a->name, a->level, b->hash, b->name, b->level) < 0;
}
// The overloads taking a Key let the set be searched by name and level without building a symbol.
bool SymbolSet::Order::operator()(const GSSymbol* a, const Key& b) const {
    return Compare(a->hash, a->name, a->level, b.hash, b.name, b.level) < 0;
}
bool SymbolSet::Order::operator()(const Key& a, const GSSymbol* b) const {
    return Compare(a.hash, a.name, a.level, b->hash, b->name, b->level) < 0;
}

bool SymbolSet::Insert(GSSymbol* symbol) { return symbols_.insert(symbol).second; }

bool SymbolSet::Remove(GSSymbol* symbol) {
    auto it = symbols_.find(symbol);
    // The entry found may be a different symbol with the same name and level; that one must stay.
    if (it == symbols_.end() || *it != symbol) return false;
    symbols_.erase(it);
    return true;
}

// With x held at levels 0 and 2, a search at any level gives the one at level 2. A search for
// level 1 lands on the one at level 0, the next in order, and the level check turns it down.
GSSymbol* SymbolSet::Find(std::string_view name, int32_t level) const {
    uint32_t hash = SymbolHash(name);
    // INT_MAX sorts before every real level, so the first of the name comes first.
    auto it = symbols_.lower_bound(Key{hash, name, level == kAnyLevel ? INT_MAX : level});
    if (it == symbols_.end() || (*it)->name != name) return nullptr;
    if (level != kAnyLevel && (*it)->level != level) return nullptr;
    return *it;
}

// ---- GSSymbol

GSClassSymbol* GSSymbol::OwnerClass() const {
    return owner && owner->kind == SYM_CLASS ? static_cast<GSClassSymbol*>(owner) : nullptr;
}

// Returns the number of errors, 0 on success, and leaves slot untouched when the member cannot be
// placed. A local uses its own index. A member's slot is the offset of its class within cls, plus
// what that class inherits, plus its index.
int GSSymbol::GetSlot(GSClassSymbol* cls, int32_t& slot) {
    if (level > 0) {
        slot = index;
        return 0;
    }
    int errors = 0;
    // Slots depend on the bases, as each one shifts the members after it, so they must be resolved
    // first. FindAncestor would do that too, but here a failure is counted.
    if (cls && cls->HasPendingBases() && !cls->ResolveBases()) ++errors;
    GSClassSymbol* memberOf = OwnerClass();
    GSClassSymbol::Ancestor record{};
    if (!cls || !memberOf || (kind != SYM_VARIABLE && kind != SYM_FUNCTION) || !cls->FindAncestor(memberOf->name, record))
        return errors + 1;
    if (kind == SYM_VARIABLE)
        slot = record.variableOffset + memberOf->variableBase + index;
    else
        slot = record.functionOffset + memberOf->functionBase + index;
    return errors;
}

// The name of a function is its key: for "::f(int)" the colons are at 0 and the bracket at 3,
// which leaves the one character "f". A name without that form gives an empty view.
std::string_view GSFunctionSymbol::PlainName() const {
    std::string_view key = name;
    size_t colons = key.find("::");
    size_t open = key.find('(');
    if (colons == std::string_view::npos || open == std::string_view::npos || open < colons + 2) return {};
    return key.substr(colons + 2, open - colons - 2);
}

void GSDependentSymbol::Dump(CompileLog& log) const {
    DumpLine(log, "\nDependent \"%s\", crc 0x%X, filename crc 0x%X\n", name, sourceChecksum, fileNameChecksum);
}

void GSVariableSymbol::Dump(CompileLog& log) const { DumpTyped(log, *this, className); }

void GSFunctionSymbol::Dump(CompileLog& log) const { DumpTyped(log, *this, returnClassName); }

// ---- GSClassSymbol

bool GSClassSymbol::AddMember(GSSymbol* symbol, bool numbering) {
    if (symbol->owner || !members_.Insert(symbol)) return false;
    symbol->owner = this;
    if (symbol->level > 0) {
        symbol->flags |= kSymLocalMember;
        return true;
    }
    if (symbol->kind == SYM_FUNCTION) {
        auto* function = static_cast<GSFunctionSymbol*>(symbol);
        functionsByName_[function->PlainName()].push_back(function);
        if (numbering) symbol->index = ownFunctions++;
    } else if (symbol->kind == SYM_VARIABLE && numbering) {
        symbol->index = ownVariables++;
    }
    return true;
}

// Clearing the owner allows the symbol to be declared again. The counts of own members are not
// lowered, so indexes already handed out are not used twice.
bool GSClassSymbol::RemoveMember(GSSymbol* symbol) {
    if (symbol->owner != this || !members_.Remove(symbol)) return false;
    symbol->owner = nullptr;
    if (symbol->kind == SYM_FUNCTION && symbol->level == 0) {
        auto* function = static_cast<GSFunctionSymbol*>(symbol);
        auto it = functionsByName_.find(function->PlainName());
        if (it != functionsByName_.end()) std::erase(it->second, function);
    }
    return true;
}

GSSymbol* GSClassSymbol::FindMember(std::string_view name, bool levelZero) const {
    return members_.Find(name, levelZero ? 0 : kAnyLevel);
}

// Searches the class, then its bases depth first, then the global table if outward is set. It
// looks just at bases already added and does not resolve pending ones, which lets ResolveNextBase
// call it halfway through.
GSSymbol* GSClassSymbol::FindSymbol(std::string_view name, bool outward, bool levelZero) {
    if (GSSymbol* found = FindMember(name, levelZero)) return found;
    Ancestor a;
    for (AncestorWalk walk(*this); walk.Next(a);)
        if (GSSymbol* found = a.cls->FindMember(name, levelZero)) return found;
    if (!outward) return nullptr;
    return table_.Lookup(name, nullptr, false, levelZero);
}

size_t GSClassSymbol::FindFunctions(std::string_view plainName, std::vector<GSFunctionSymbol*>& results,
                                    size_t capacity, int32_t argumentCount, bool searchAncestors) {
    // Results are appended to what the caller already has, so capacity limits the whole list and
    // the return value counts the new entries alone.
    size_t before = results.size();
    auto it = functionsByName_.find(plainName);
    if (it != functionsByName_.end()) {
        std::vector<GSFunctionSymbol*> matches;
        // A function matches when its localCounter is one more than the argument count, so a call
        // with two arguments needs a counter of 3.
        for (GSFunctionSymbol* f : it->second)
            if (f->localCounter == argumentCount + 1) matches.push_back(f);
        // Puts the overloads into member order, so the outcome does not depend on the order in
        // which they were declared.
        std::sort(matches.begin(), matches.end(),
                  [this](const GSFunctionSymbol* a, const GSFunctionSymbol* b) { return members_.Precedes(a, b); });
        for (GSFunctionSymbol* f : matches) {
            if (results.size() >= capacity) break;
            results.push_back(f);
        }
    }
    // A match in the class itself hides the inherited ones. Otherwise every ancestor contributes
    // its matches, each searched without its own ancestors because the walk reaches those by
    // itself.
    if (results.size() == before && searchAncestors) {
        Ancestor a;
        for (AncestorWalk walk(*this); walk.Next(a);) a.cls->FindFunctions(plainName, results, capacity, argumentCount, false);
    }
    return results.size() - before;
}

// The class counts as its own ancestor, with zero offsets. Classes are compared by name. The
// record is filled on each step of the walk, so its content means nothing after a false result.
bool GSClassSymbol::FindAncestor(std::string_view ancestorName, Ancestor& record) {
    if (HasPendingBases()) ResolveBases();
    if (ancestorName == name) {
        record = Ancestor{this, 0, 0, false};
        return true;
    }
    for (AncestorWalk walk(*this); walk.Next(record);)
        if (ancestorName == record.cls->name) return true;
    return false;
}

std::vector<GSClassSymbol::Ancestor> GSClassSymbol::Ancestors() const {
    std::vector<Ancestor> list;
    list.reserve(ancestorCount_);
    Ancestor a;
    for (AncestorWalk walk(*this); walk.Next(a);) list.push_back(a);
    return list;
}

// Reports under the file that declared this class, which may differ from the unit being compiled,
// and stays silent without a report unit. The line is passed twice, as the position and as the
// last format argument, so the format needs one %s, or two when b is given, and then a %d.
void GSClassSymbol::Report(int32_t line, const char* format, const char* a, const char* b) {
    CompileUnit* unit = table_.reportUnit;
    if (!unit) return;
    const char* fileName = file ? file->name : "";
    if (b)
        unit->ReportIn(true, false, fileName, line, format, a, b, line);
    else
        unit->ReportIn(true, false, fileName, line, format, a, line);
}

// Resolves with an explicit stack instead of recursion, so long chains of bases do not use up the
// call stack. If C derives from X and X from Y, the stack grows to C, X, Y and empties from the
// end. A waiting class does not advance past its base, so it meets the same one again once that is
// resolved and then adds it.
bool GSClassSymbol::ResolveBases() {
    if (pendingBases_.empty()) return true;
    if (resolutionFailed_) return false;
    // The classes waiting for a base to be resolved first, this one at the
    // bottom; a base met while it waits closes a cycle.
    std::vector<GSClassSymbol*> waiting{this};
    resolving_ = true;
    bool failed = false;
    while (!waiting.empty()) {
        GSClassSymbol* cls = waiting.back();
        // One failure unwinds the whole stack, since each class below was waiting for the one
        // above it.
        if (failed) {
            // Reported once; later look-ups of these classes fail quietly.
            cls->resolving_ = false;
            cls->resolutionFailed_ = true;
            waiting.pop_back();
        } else if (cls->nextPending_ == cls->pendingBases_.size()) {
            // The empty list is what marks the class as resolved.
            cls->pendingBases_.clear();
            cls->nextPending_ = 0;
            cls->resolving_ = false;
            waiting.pop_back();
        } else if (cls->ResolveNextBase(waiting) == Step::kFailed) {
            failed = true;
        }
    }
    return !failed;
}

GSClassSymbol::Step GSClassSymbol::ResolveNextBase(std::vector<GSClassSymbol*>& waiting) {
    const PendingBase& pending = pendingBases_[nextPending_];
    GSSymbol* found = FindSymbol(pending.name, true, false);
    if (!found || found->kind != SYM_CLASS) {
        Report(pending.line, "Class %s has not been declared, line %d.", pending.name);
        return Step::kFailed;
    }
    auto* base = static_cast<GSClassSymbol*>(found);
    if (base->flags & 0x4) {
        Report(pending.line, "Cannot extend static class %s, line %d.", pending.name);
        return Step::kFailed;
    }
    if (base->flags & 0x8) {
        Report(pending.line, "Cannot extend final class %s, line %d.", pending.name);
        return Step::kFailed;
    }
    // The base's own bases must come first, because AddAncestor reads its inherited counts.
    if (base->HasPendingBases()) {
        if (base->resolutionFailed_) return Step::kFailed;  // reported when it failed
        // For X deriving from Y and Y from X, the stack holds X and Y when Y asks for X again. X
        // is then the base, and its first pending name is Y, so the message names X and Y.
        if (base->resolving_) {
            // A base that leads back to a class still waiting for its bases.
            const PendingBase& first = base->pendingBases_.front();
            base->Report(first.line, "Class %s and %s causes cyclic derivation, line %d.", base->name, first.name);
            return Step::kFailed;
        }
        base->resolving_ = true;
        waiting.push_back(base);
        return Step::kWaiting;
    }
    std::string conflict;
    if (AddAncestor(base, conflict) != 0) {
        // Also reached without a true cycle: if two bases both derive from A, the repeated class
        // is A and the message names it twice.
        Report(pending.line, "Class %s and %s causes cyclic derivation, line %d.", conflict.c_str(), conflict.c_str());
        return Step::kFailed;
    }
    ++nextPending_;
    return Step::kAdded;
}

int GSClassSymbol::AddAncestor(GSClassSymbol* base, std::string& conflict) {
    if (base == this) {
        conflict = name;
        return -1;
    }
    // A resolved base repeats no class of its own, so only a second base can
    // bring in a class already inherited: the classes inherited so far are
    // marked, then the new base and its ancestors are checked, in list order.
    if (!directs_.empty()) {
        // A fresh mark makes those of earlier checks stale at once, so nothing has to be cleared
        // first.
        uint64_t mark = table_.NewMark();
        mark_ = mark;
        Ancestor a;
        for (AncestorWalk walk(*this); walk.Next(a);) a.cls->mark_ = mark;
        GSClassSymbol* repeated = base->mark_ == mark ? base : nullptr;
        for (AncestorWalk walk(*base); !repeated && walk.Next(a);)
            if (a.cls->mark_ == mark) repeated = a.cls;
        if (repeated) {
            conflict = repeated->name;
            return -1;
        }
    }
    // The offsets are taken before the counts grow. If A has 2 variables, B has 3 and neither has
    // bases, A is placed at 0 and B at 2, and the own variables of the derived class start at 5.
    // Variable 1 of B thus lands in slot 3.
    directs_.push_back(Ancestor{base, variableBase, functionBase, true});
    // The base's counts are read once, here. A member numbered in the base later would not be
    // allowed for and would share a slot with whatever follows.
    variableBase += base->variableBase + base->ownVariables;
    functionBase += base->functionBase + base->ownFunctions;
    ancestorCount_ += 1 + base->ancestorCount_;
    table_.NumberFunctions(base);
    return 0;
}

// Lists each ancestor with its variable offset, then the members in set order. The heading is cut
// at 255 characters like other lines, however many bases there are.
void GSClassSymbol::Dump(CompileLog& log) const {
    const std::string rule(40, '=');
    std::string heading = Qub::Format("%d:%s %s (%s)::", level, name, SpecifierText(flags).c_str(), file ? file->name : "");
    Ancestor a;
    for (AncestorWalk walk(*this); walk.Next(a);) heading += Qub::Format("%d:%s,", a.variableOffset, a.cls->name);
    log.Add(rule.c_str());
    DumpLine(log, "%s", heading.c_str());
    log.Add(rule.c_str());
    for (const GSSymbol* member : members_) member->Dump(log);
}

// ---- AncestorWalk

AncestorWalk::AncestorWalk(const GSClassSymbol& cls) {
    if (!cls.directs_.empty()) frames_.push_back(Frame{&cls, 0, 0, 0});
}

// Visits the ancestors depth first, each class before its own bases, and returns false at the end.
// The frames point into the lists of bases, so no base may be added to a visited class during a
// walk.
bool AncestorWalk::Next(GSClassSymbol::Ancestor& ancestor) {
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.next == top.cls->directs_.size()) {
            frames_.pop_back();
            continue;
        }
        // Offsets add up along the path: a base at 2 whose own base sits at 1 within it places
        // that one at 3. With a single frame left the base is a direct one. This is read before
        // the push below, which may move the frames and leave top dangling.
        const GSClassSymbol::Ancestor& base = top.cls->directs_[top.next++];
        ancestor = GSClassSymbol::Ancestor{base.cls, base.variableOffset + top.variableOffset,
                                           base.functionOffset + top.functionOffset, frames_.size() == 1};
        // A class without bases has no ancestors to come back for.
        if (!base.cls->directs_.empty())
            frames_.push_back(Frame{base.cls, ancestor.variableOffset, ancestor.functionOffset, 0});
        return true;
    }
    return false;
}

// Drops the pointers to other symbols but keeps the slot counts, so a cleared class is not ready
// for reuse; the table destroys it afterwards.
void GSClassSymbol::Clear() {
    directs_.clear();
    ancestorCount_ = 0;
    pendingBases_.clear();
    nextPending_ = 0;
    members_.Clear();
    functionsByName_.clear();
}

// ---- GSSymbolTable

GSSymbolTable::GSSymbolTable() : GSSymbol(SYM_TABLE) {}

GSSymbolTable::~GSSymbolTable() { Clear(); }

void GSSymbolTable::Dump(CompileLog& log) const {
    log.Add("Symbol Table");
    for (const GSSymbol* symbol : table_) symbol->Dump(log);
}

void GSSymbolTable::Init() {
    Clear();
    names_.Reset(4096);
}

void GSSymbolTable::Clear() {
    // The sets hold plain pointers into the arena, so they and the owners are cleared before the
    // symbols are destroyed.
    for (auto& symbol : arena_) {
        symbol->owner = nullptr;
        if (symbol->kind == SYM_CLASS) static_cast<GSClassSymbol*>(symbol.get())->Clear();
    }
    table_.Clear();
    for (auto& level : scopes_) level.clear();
    arena_.clear();
    // These views point into names_, so they have to go before its memory is reset.
    interned_.clear();
    names_.Reset(4096);
    depth_ = 0;
    currentFunction = nullptr;
    currentDependent = nullptr;
    referencedClasses_.clear();
    referencedFunctions_.clear();
}

// Hands the symbol to the arena and returns a plain pointer, which is valid until Release or
// Clear. The name is copied into the table's own storage, so the caller's text may go away. The
// slot is the position the symbol is about to take.
template <typename T>
T* GSSymbolTable::Adopt(std::unique_ptr<T> symbol, std::string_view symbolName) {
    T* raw = symbol.get();
    raw->name = names_.Copy(symbolName);
    raw->hash = SymbolHash(symbolName);
    raw->arenaSlot_ = arena_.size();
    arena_.push_back(std::move(symbol));
    return raw;
}

GSVariableSymbol* GSSymbolTable::NewVariableSymbol(std::string_view symbolName) {
    return Adopt(std::make_unique<GSVariableSymbol>(), symbolName);
}

GSFunctionSymbol* GSSymbolTable::NewFunctionSymbol(std::string_view key) {
    return Adopt(std::make_unique<GSFunctionSymbol>(), key);
}

GSClassSymbol* GSSymbolTable::NewClassSymbol(std::string_view symbolName) {
    GSClassSymbol* cls = Adopt(std::make_unique<GSClassSymbol>(*this), symbolName);
    // The current file must be set before its classes are created, as errors in their bases are
    // reported under it.
    cls->file = currentDependent;
    return cls;
}

GSDependentSymbol* GSSymbolTable::NewDependentSymbol(std::string_view symbolName) {
    // File names are held in lower case, so one byte order serves them.
    std::string lower(symbolName);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Adopt(std::make_unique<GSDependentSymbol>(), lower);
}

// Fills the gap with the last symbol instead of shifting the rest: releasing slot 1 of 5 moves the
// one in slot 4 there and corrects its stored slot. The move itself destroys the released symbol.
// A symbol the arena does not hold is ignored.
void GSSymbolTable::Release(GSSymbol* symbol) {
    size_t slot = symbol->arenaSlot_;
    if (slot >= arena_.size() || arena_[slot].get() != symbol) return;
    if (slot != arena_.size() - 1) {
        arena_[slot] = std::move(arena_.back());
        arena_[slot]->arenaSlot_ = slot;
    }
    arena_.pop_back();
}

bool GSSymbolTable::Declare(GSClassSymbol* cls, GSSymbol* symbol, bool numbering) {
    if (symbol->owner) return false;
    // The level has to be set before the insertion, because the sets sort by it. A refused symbol
    // stays in the arena, undeclared.
    symbol->level = depth_;
    if (cls) {
        if (cls->kind != SYM_CLASS || !cls->AddMember(symbol, numbering)) return false;
    } else {
        if (!table_.Insert(symbol)) return false;
        symbol->owner = this;
    }
    // CloseScope relies on this list to find what to remove, including locals that were entered
    // into a class.
    scopes_[depth_].push_back(symbol);
    if (symbol->kind == SYM_FUNCTION) currentFunction = static_cast<GSFunctionSymbol*>(symbol);
    return true;
}

bool GSSymbolTable::RemoveMember(GSSymbol* symbol) {
    if (symbol->owner == this) {
        if (!table_.Remove(symbol)) return false;
        symbol->owner = nullptr;
        return true;
    }
    if (GSClassSymbol* cls = symbol->OwnerClass()) return cls->RemoveMember(symbol);
    return false;
}

// A look-up is not free of side effects: a class or function found here receives its reference
// number. Without a class the table is searched at any level, and outward and levelZero have no
// effect.
GSSymbol* GSSymbolTable::Lookup(std::string_view symbolName, GSClassSymbol* cls, bool outward, bool levelZero) {
    GSSymbol* found = cls ? cls->FindSymbol(symbolName, outward, levelZero) : table_.Find(symbolName, kAnyLevel);
    if (found) NumberReference(found);
    return found;
}

// Fails at the deepest level and leaves the depth as it was, so a caller must not close a scope
// that did not open.
bool GSSymbolTable::OpenScope() {
    if (depth_ >= kScopeLevels - 1) return false;
    scopes_[++depth_].clear();
    return true;
}

void GSSymbolTable::CloseScope() {
    if (depth_ == 0) return;  // level 0 holds the classes and files of the build
    for (GSSymbol* symbol : scopes_[depth_]) {
        // Taken out of its set before it is destroyed, since the set compares by the symbol's
        // name, hash and level.
        RemoveMember(symbol);
        if (symbol->kind == SYM_CLASS) static_cast<GSClassSymbol*>(symbol)->Clear();
        if (currentFunction == symbol) currentFunction = nullptr;
        Release(symbol);
    }
    scopes_[depth_].clear();
    --depth_;
}

void GSSymbolTable::ResetReferences() {
    // Raising the epoch makes every class count as not yet numbered for NumberFunctions, without
    // visiting them.
    ++referenceEpoch_;
    for (GSClassSymbol* cls : referencedClasses_) cls->referenceIndex = -1;
    for (GSFunctionSymbol* function : referencedFunctions_) function->referenceIndex = -1;
    referencedClasses_.clear();
    referencedFunctions_.clear();
}

// A negative index means not numbered yet. Classes and functions are counted separately, each from
// zero, and a function also gets its class numbered. Other kinds of symbol keep their index.
void GSSymbolTable::NumberReference(GSSymbol* symbol) {
    if (!symbol || symbol->referenceIndex >= 0) return;
    if (symbol->kind == SYM_CLASS) {
        symbol->referenceIndex = static_cast<int32_t>(referencedClasses_.size());
        referencedClasses_.push_back(static_cast<GSClassSymbol*>(symbol));
    } else if (symbol->kind == SYM_FUNCTION) {
        symbol->referenceIndex = static_cast<int32_t>(referencedFunctions_.size());
        referencedFunctions_.push_back(static_cast<GSFunctionSymbol*>(symbol));
        NumberReference(symbol->OwnerClass());
    }
}

void GSSymbolTable::NumberFunctions(GSClassSymbol* cls) {
    auto numberOwn = [this](GSClassSymbol* c) {
        for (GSSymbol* member : c->members_)
            if (member->kind == SYM_FUNCTION && member->referenceIndex < 0) NumberReference(member);
    };
    // A class whose own and inherited functions were numbered since the last
    // reset is passed over with its ancestors.
    if (cls->numberedEpoch_ == referenceEpoch_) return;
    // Walks the bases with its own stack. A class is stamped with the epoch when its last base is
    // done, so the stamp vouches for its ancestors too.
    struct Frame {
        GSClassSymbol* cls;
        size_t next;
    };
    std::vector<Frame> frames{{cls, 0}};
    numberOwn(cls);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.cls->directs_.size()) {
            top.cls->numberedEpoch_ = referenceEpoch_;
            frames.pop_back();
            continue;
        }
        GSClassSymbol* base = top.cls->directs_[top.next++].cls;
        if (base->numberedEpoch_ == referenceEpoch_) continue;
        numberOwn(base);
        frames.push_back(Frame{base, 0});
    }
}

// Equal texts give the same pointer until the table is cleared.
const char* GSSymbolTable::Intern(std::string_view text) {
    auto it = interned_.find(text);
    if (it != interned_.end()) return it->data();
    const char* copy = names_.Copy(text);
    // The key views the stored copy, not the argument, whose memory may not outlive the call.
    interned_.insert(std::string_view(copy, text.size()));
    return copy;
}

}  // namespace GSCompiler
