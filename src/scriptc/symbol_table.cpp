#include "scriptc/symbol_table.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "scriptc/compile_unit.h"

namespace GSCompiler {

namespace {
// Deeper chains of base classes than this are refused as if they were cyclic.
constexpr int kMaxDerivationDepth = 256;
}  // namespace

uint32_t SymbolHash(std::string_view name) {
    uint32_t h = 0;
    for (char c : name) h = h * 3 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
}

// ---- SymbolSet

int SymbolSet::Order::Compare(uint32_t ha, std::string_view na, int32_t la, uint32_t hb, std::string_view nb,
                              int32_t lb) const {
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
bool SymbolSet::Order::operator()(const GSSymbol* a, const Key& b) const {
    return Compare(a->hash, a->name, a->level, b.hash, b.name, b.level) < 0;
}
bool SymbolSet::Order::operator()(const Key& a, const GSSymbol* b) const {
    return Compare(a.hash, a.name, a.level, b->hash, b->name, b->level) < 0;
}

bool SymbolSet::Insert(GSSymbol* symbol) { return symbols_.insert(symbol).second; }

bool SymbolSet::Remove(GSSymbol* symbol) {
    auto it = symbols_.find(symbol);
    if (it == symbols_.end() || *it != symbol) return false;
    symbols_.erase(it);
    return true;
}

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

int GSSymbol::GetSlot(GSClassSymbol* cls, int32_t& slot) {
    if (level > 0) {
        slot = index;
        return 0;
    }
    int errors = 0;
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

std::string_view GSFunctionSymbol::PlainName() const {
    std::string_view key = name;
    size_t colons = key.find("::");
    size_t open = key.find('(');
    if (colons == std::string_view::npos || open == std::string_view::npos || open < colons + 2) return {};
    return key.substr(colons + 2, open - colons - 2);
}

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

GSSymbol* GSClassSymbol::FindSymbol(std::string_view name, bool outward, bool levelZero) {
    if (GSSymbol* found = FindMember(name, levelZero)) return found;
    // The ancestor list holds every ancestor depth first, so searching it in
    // order visits each ancestor's own ancestors right after it.
    for (const Ancestor& a : ancestors_)
        if (GSSymbol* found = a.cls->FindMember(name, levelZero)) return found;
    if (!outward) return nullptr;
    return table_.Lookup(name, nullptr, false, levelZero);
}

size_t GSClassSymbol::FindFunctions(std::string_view plainName, std::vector<GSFunctionSymbol*>& results,
                                    size_t capacity, int32_t argumentCount, bool searchAncestors) {
    size_t before = results.size();
    auto it = functionsByName_.find(plainName);
    if (it != functionsByName_.end()) {
        std::vector<GSFunctionSymbol*> matches;
        for (GSFunctionSymbol* f : it->second)
            if (f->localCounter == argumentCount + 1) matches.push_back(f);
        std::sort(matches.begin(), matches.end(),
                  [this](const GSFunctionSymbol* a, const GSFunctionSymbol* b) { return members_.Precedes(a, b); });
        for (GSFunctionSymbol* f : matches) {
            if (results.size() >= capacity) break;
            results.push_back(f);
        }
    }
    if (results.size() == before && searchAncestors)
        for (const Ancestor& a : ancestors_) a.cls->FindFunctions(plainName, results, capacity, argumentCount, false);
    return results.size() - before;
}

bool GSClassSymbol::FindAncestor(std::string_view ancestorName, Ancestor& record) {
    if (HasPendingBases()) ResolveBases();
    if (ancestorName == name) {
        record = Ancestor{this, 0, 0, false};
        return true;
    }
    auto it = ancestorByName_.find(ancestorName);
    if (it == ancestorByName_.end()) return false;
    record = ancestors_[it->second];
    return true;
}

void GSClassSymbol::Report(int32_t line, const char* format, const char* a, const char* b) {
    CompileUnit* unit = table_.reportUnit;
    if (!unit) return;
    const char* fileName = file ? file->name : "";
    if (b)
        unit->ReportIn(true, false, fileName, line, format, a, b, line);
    else
        unit->ReportIn(true, false, fileName, line, format, a, line);
}

bool GSClassSymbol::ResolveBases() { return ResolveBases(0); }

bool GSClassSymbol::ResolveBases(int depth) {
    if (pendingBases_.empty()) return true;
    if (resolutionFailed_) return false;
    if (resolving_ || depth > kMaxDerivationDepth) {
        // A base that leads back to this class while it is being resolved.
        const PendingBase& base = pendingBases_.front();
        Report(base.line, "Class %s and %s causes cyclic derivation, line %d.", name, base.name);
        return false;
    }
    resolving_ = true;
    bool ok = true;
    for (const PendingBase& pending : pendingBases_) {
        GSSymbol* found = FindSymbol(pending.name, true, false);
        if (!found || found->kind != SYM_CLASS) {
            Report(pending.line, "Class %s has not been declared, line %d.", pending.name);
            ok = false;
            break;
        }
        auto* base = static_cast<GSClassSymbol*>(found);
        if (base->flags & 0x4) {
            Report(pending.line, "Cannot extend static class %s, line %d.", pending.name);
            ok = false;
            break;
        }
        if (base->flags & 0x8) {
            Report(pending.line, "Cannot extend final class %s, line %d.", pending.name);
            ok = false;
            break;
        }
        if (!base->ResolveBases(depth + 1)) {
            ok = false;
            break;
        }
        std::string conflict;
        if (AddAncestor(base, conflict, true, 0, 0) != 0) {
            // Named by the class met twice, as the deepest addition that refused it sees it.
            Report(pending.line, "Class %s and %s causes cyclic derivation, line %d.", conflict.c_str(), conflict.c_str());
            ok = false;
            break;
        }
    }
    resolving_ = false;
    if (!ok) {
        // Reported once; later look-ups of the class fail quietly.
        resolutionFailed_ = true;
        return false;
    }
    pendingBases_.clear();
    return true;
}

int GSClassSymbol::AddAncestor(GSClassSymbol* base, std::string& conflict, bool direct, int32_t variableOffset,
                               int32_t functionOffset) {
    if (base == this || ancestorByName_.count(base->name)) {
        conflict = base->name;
        return -1;
    }
    if (direct) {
        variableOffset = variableBase;
        functionOffset = functionBase;
        variableBase += base->variableBase + base->ownVariables;
        functionBase += base->functionBase + base->ownFunctions;
    }
    ancestorByName_[base->name] = ancestors_.size();
    ancestors_.push_back(Ancestor{base, variableOffset, functionOffset, direct});
    for (GSSymbol* member : base->members_)
        if (member->kind == SYM_FUNCTION && member->referenceIndex < 0) table_.NumberReference(member);
    for (size_t i = 0; i < base->ancestors_.size(); ++i) {
        Ancestor a = base->ancestors_[i];
        if (!a.direct) continue;
        if (AddAncestor(a.cls, conflict, false, a.variableOffset + variableOffset, a.functionOffset + functionOffset) != 0)
            return -1;
    }
    return 0;
}

void GSClassSymbol::Clear() {
    ancestors_.clear();
    ancestorByName_.clear();
    pendingBases_.clear();
    members_.Clear();
    functionsByName_.clear();
}

// ---- GSSymbolTable

GSSymbolTable::GSSymbolTable() : GSSymbol(SYM_TABLE) {}

GSSymbolTable::~GSSymbolTable() { Clear(); }

void GSSymbolTable::Init() {
    Clear();
    names_.Reset(4096);
}

void GSSymbolTable::Clear() {
    for (auto& symbol : arena_) {
        symbol->owner = nullptr;
        if (symbol->kind == SYM_CLASS) static_cast<GSClassSymbol*>(symbol.get())->Clear();
    }
    table_.Clear();
    for (auto& level : scopes_) level.clear();
    arena_.clear();
    interned_.clear();
    names_.Reset(4096);
    depth_ = 0;
    currentFunction = nullptr;
    currentDependent = nullptr;
    referencedClasses_.clear();
    referencedFunctions_.clear();
}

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
    cls->file = currentDependent;
    return cls;
}

GSDependentSymbol* GSSymbolTable::NewDependentSymbol(std::string_view symbolName) {
    // File names are held in lower case, so one byte order serves them.
    std::string lower(symbolName);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Adopt(std::make_unique<GSDependentSymbol>(), lower);
}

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
    symbol->level = depth_;
    if (cls) {
        if (cls->kind != SYM_CLASS || !cls->AddMember(symbol, numbering)) return false;
    } else {
        if (!table_.Insert(symbol)) return false;
        symbol->owner = this;
    }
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

GSSymbol* GSSymbolTable::Lookup(std::string_view symbolName, GSClassSymbol* cls, bool outward, bool levelZero) {
    GSSymbol* found = cls ? cls->FindSymbol(symbolName, outward, levelZero) : table_.Find(symbolName, kAnyLevel);
    if (found) NumberReference(found);
    return found;
}

bool GSSymbolTable::OpenScope() {
    if (depth_ >= kScopeLevels - 1) return false;
    scopes_[++depth_].clear();
    return true;
}

void GSSymbolTable::CloseScope() {
    if (depth_ == 0) return;  // level 0 holds the classes and files of the build
    for (GSSymbol* symbol : scopes_[depth_]) {
        RemoveMember(symbol);
        if (symbol->kind == SYM_CLASS) static_cast<GSClassSymbol*>(symbol)->Clear();
        if (currentFunction == symbol) currentFunction = nullptr;
        Release(symbol);
    }
    scopes_[depth_].clear();
    --depth_;
}

void GSSymbolTable::ResetReferences() {
    for (GSClassSymbol* cls : referencedClasses_) cls->referenceIndex = -1;
    for (GSFunctionSymbol* function : referencedFunctions_) function->referenceIndex = -1;
    referencedClasses_.clear();
    referencedFunctions_.clear();
}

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

const char* GSSymbolTable::Intern(std::string_view text) {
    auto it = interned_.find(text);
    if (it != interned_.end()) return it->data();
    const char* copy = names_.Copy(text);
    interned_.insert(std::string_view(copy, text.size()));
    return copy;
}

}  // namespace GSCompiler
