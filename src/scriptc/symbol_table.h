// The symbol table of one build: the sources compiled (dependencies), the
// classes with their members, ancestry and object layout, and the locals of
// the function being analysed. It numbers the classes and functions that
// the compiled code refers to, in the order of first reference.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scriptc/text_pool.h"

namespace GSCompiler {

class CompileLog;
class CompileUnit;
class GSClassSymbol;
class GSFunctionSymbol;
class GSSymbolTable;

enum SymbolKind : int32_t { SYM_DEPENDENT = 1, SYM_VARIABLE = 2, SYM_FUNCTION = 3, SYM_CLASS = 4, SYM_TABLE = 5 };

// Symbol flags beside the declaration specifiers.
constexpr uint32_t kSymPrototype = 0x2000000;     // a function declared without a body so far
constexpr uint32_t kSymLocalMember = 0x80000000;  // added to a class at a local scope level

// Scope levels: 0 for classes, members and dependencies, 1 to 63 for locals.
constexpr int32_t kScopeLevels = 64;
constexpr int32_t kAnyLevel = -1;

class GSSymbol {
public:
    explicit GSSymbol(int32_t kind) : kind(kind) {}
    virtual ~GSSymbol() = default;
    GSSymbol(const GSSymbol&) = delete;
    GSSymbol& operator=(const GSSymbol&) = delete;

    // The slot of a variable or function as seen from cls: a local's number,
    // else its place in the object layout. 0 on success, else an error count.
    int GetSlot(GSClassSymbol* cls, int32_t& slot);
    GSClassSymbol* OwnerClass() const;
    // Writes the symbol into the log, one message per line.
    virtual void Dump(CompileLog& log) const = 0;

    const char* name = "";
    uint32_t hash = 0;  // of name: h = h * 3 + c over its characters
    int32_t index = -1;
    int32_t referenceIndex = -1;
    int32_t type = 12;
    int32_t level = 0;
    uint32_t flags = 0;
    const int32_t kind;
    GSSymbol* owner = nullptr;  // the class holding the symbol as a member, or the table

private:
    friend class GSSymbolTable;
    size_t arenaSlot_ = 0;
};

class GSDependentSymbol : public GSSymbol {
public:
    GSDependentSymbol() : GSSymbol(SYM_DEPENDENT) {}
    void Dump(CompileLog& log) const override;
    uint32_t sourceChecksum = 0;
    uint32_t fileNameChecksum = 0;
};

class GSVariableSymbol : public GSSymbol {
public:
    GSVariableSymbol() : GSSymbol(SYM_VARIABLE) {}
    void Dump(CompileLog& log) const override;
    const char* className = nullptr;
    // The constant a define stands for: its text for a string define, else its 32-bit value.
    const char* defineText = nullptr;
    int32_t defineValue = 0;
};

class GSFunctionSymbol : public GSSymbol {
public:
    GSFunctionSymbol() : GSSymbol(SYM_FUNCTION) {}
    void Dump(CompileLog& log) const override;
    // The text between "::" and "(" of the function key.
    std::string_view PlainName() const;

    const char* signature = nullptr;  // "$return@Class::name(parameters)"
    int32_t localCounter = 1;         // parameters + 1 once they are declared
    int32_t localVariables = 0;
    int32_t furtherLocals = 0;  // the temporaries its code uses
    const char* returnClassName = nullptr;
};

// Hash-ordered symbols: bucket (hash modulo the bucket count), then name,
// then the higher scope level first; no two with the same name and level.
// Walking gives the chain order of a hash table of that many buckets.
class SymbolSet {
public:
    explicit SymbolSet(uint32_t buckets) : order_{buckets} {}
    bool Insert(GSSymbol* symbol);
    bool Remove(GSSymbol* symbol);
    // The symbol of that name and level; for kAnyLevel the one of the highest level.
    GSSymbol* Find(std::string_view name, int32_t level) const;
    bool Precedes(const GSSymbol* a, const GSSymbol* b) const { return order_(a, b); }
    size_t Count() const { return symbols_.size(); }
    void Clear() { symbols_.clear(); }

    using const_iterator = std::set<GSSymbol*>::const_iterator;
    auto begin() const { return symbols_.begin(); }
    auto end() const { return symbols_.end(); }

private:
    struct Key {
        uint32_t hash;
        std::string_view name;
        int32_t level;
    };
    struct Order {
        uint32_t buckets;
        using is_transparent = void;
        int Compare(uint32_t ha, std::string_view na, int32_t la, uint32_t hb, std::string_view nb, int32_t lb) const;
        bool operator()(const GSSymbol* a, const GSSymbol* b) const;
        bool operator()(const GSSymbol* a, const Key& b) const;
        bool operator()(const Key& a, const GSSymbol* b) const;
    };
    Order order_;
    std::set<GSSymbol*, Order> symbols_{order_};
};

// A class keeps only its direct bases; its ancestor list (every base,
// direct or not, depth first in declaration order, each with its offsets in
// the class) is walked through them, so a long chain of derivation costs
// each class a constant.
class GSClassSymbol : public GSSymbol {
public:
    struct Ancestor {
        GSClassSymbol* cls;
        int32_t variableOffset;
        int32_t functionOffset;
        bool direct;
    };
    struct PendingBase {
        const char* name;
        int32_t line;
    };

    explicit GSClassSymbol(GSSymbolTable& table) : GSSymbol(SYM_CLASS), table_(table) {}
    void Dump(CompileLog& log) const override;

    // Adds a member (refused when it has an owner or an equal member exists);
    // a level-0 member with numbering takes the next variable or function number.
    bool AddMember(GSSymbol* symbol, bool numbering);
    bool RemoveMember(GSSymbol* symbol);
    GSSymbol* FindMember(std::string_view name, bool levelZero) const;
    // A member of this class or of an ancestor, else (outward) a class or file of the table.
    GSSymbol* FindSymbol(std::string_view name, bool outward, bool levelZero);
    // The functions called plainName taking argumentCount arguments, in
    // member order; with searchAncestors those of the ancestors when the
    // class has none. Stops at capacity.
    size_t FindFunctions(std::string_view plainName, std::vector<GSFunctionSymbol*>& results, size_t capacity,
                         int32_t argumentCount, bool searchAncestors);
    // The record of this class (offsets 0) or of the ancestor called name.
    bool FindAncestor(std::string_view name, Ancestor& record);
    void AddPendingBase(const char* name, int32_t line) { pendingBases_.push_back({name, line}); }
    bool HasPendingBases() const { return !pendingBases_.empty(); }
    // Resolves the bases named in the declaration, and theirs first, with the
    // derivation checks; a cycle is found by the classes it passes through
    // being marked, however long it is. Reports through the table's report
    // unit. True when all are added.
    bool ResolveBases();
    // Adds a resolved direct base with its ancestors. 0, or -1 with the name
    // of the class that this class would then inherit twice.
    int AddAncestor(GSClassSymbol* base, std::string& conflict);

    // The ancestor list, made on each call.
    std::vector<Ancestor> Ancestors() const;
    size_t AncestorCount() const { return ancestorCount_; }
    const SymbolSet& Members() const { return members_; }
    void Clear();

    GSDependentSymbol* file = nullptr;  // the source that declared the class
    int32_t ownVariables = 0;
    int32_t ownFunctions = 0;
    int32_t variableBase = 2;  // two slots come before the first variable
    int32_t functionBase = 0;

private:
    friend class AncestorWalk;
    friend class GSSymbolTable;
    enum class Step { kAdded, kWaiting, kFailed };
    Step ResolveNextBase(std::vector<GSClassSymbol*>& waiting);
    void Report(int32_t line, const char* format, const char* a, const char* b = nullptr);

    GSSymbolTable& table_;
    std::vector<Ancestor> directs_;  // offsets within this class
    size_t ancestorCount_ = 0;
    std::vector<PendingBase> pendingBases_;
    size_t nextPending_ = 0;  // the pending base being resolved
    SymbolSet members_{31};
    std::unordered_map<std::string_view, std::vector<GSFunctionSymbol*>> functionsByName_;
    bool resolving_ = false;
    bool resolutionFailed_ = false;
    uint64_t mark_ = 0;            // the table's mark while an ancestry is checked for repeats
    uint64_t numberedEpoch_ = 0;   // the numbering in which this class's and its ancestors' functions were numbered
};

// Walks the ancestor list of a class without making it.
class AncestorWalk {
public:
    explicit AncestorWalk(const GSClassSymbol& cls);
    // The next ancestor, depth first in declaration order; false after the last.
    bool Next(GSClassSymbol::Ancestor& ancestor);

private:
    struct Frame {
        const GSClassSymbol* cls;
        int32_t variableOffset;
        int32_t functionOffset;
        size_t next;
    };
    std::vector<Frame> frames_;
};

class GSSymbolTable : public GSSymbol {
public:
    GSSymbolTable();
    ~GSSymbolTable() override;
    // "Symbol Table", then every symbol outside a class in table order.
    void Dump(CompileLog& log) const override;

    // Empty table, depth 0, counters 0.
    void Init();
    // Releases every symbol and text.
    void Clear();

    // New symbols (names copied into the table); owned by the table until Release.
    GSVariableSymbol* NewVariableSymbol(std::string_view name);
    GSFunctionSymbol* NewFunctionSymbol(std::string_view key);
    GSClassSymbol* NewClassSymbol(std::string_view name);  // declared by the current dependent file
    GSDependentSymbol* NewDependentSymbol(std::string_view name);
    // Gives back a symbol that is not declared anywhere.
    void Release(GSSymbol* symbol);

    // Declares symbol at the current depth, as a member of cls or at table level.
    bool Declare(GSClassSymbol* cls, GSSymbol* symbol, bool numbering);
    bool RemoveMember(GSSymbol* symbol);
    // Looks name up in cls (or at table level) and numbers what it finds.
    GSSymbol* Lookup(std::string_view name, GSClassSymbol* cls, bool outward, bool levelZero);
    GSSymbol* FindGlobal(std::string_view name) const { return table_.Find(name, kAnyLevel); }

    // One scope level deeper; false (nothing changed) at the deepest level.
    bool OpenScope();
    // Releases the symbols of the current level and goes one level up.
    void CloseScope();
    int32_t Depth() const { return depth_; }

    void ResetReferences();
    void NumberReference(GSSymbol* symbol);
    // Numbers the functions of cls and of its ancestors that have no number
    // yet, the class first, then depth first.
    void NumberFunctions(GSClassSymbol* cls);
    // A mark no class carries yet.
    uint64_t NewMark() { return ++marks_; }
    const std::vector<GSClassSymbol*>& ReferencedClasses() const { return referencedClasses_; }
    const std::vector<GSFunctionSymbol*>& ReferencedFunctions() const { return referencedFunctions_; }

    // A copy of text that lives until Clear; equal texts share one copy.
    const char* Intern(std::string_view text);
    const SymbolSet& Globals() const { return table_; }

    GSFunctionSymbol* currentFunction = nullptr;
    GSDependentSymbol* currentDependent = nullptr;
    CompileUnit* reportUnit = nullptr;

private:
    template <typename T>
    T* Adopt(std::unique_ptr<T> symbol, std::string_view name);

    std::vector<std::unique_ptr<GSSymbol>> arena_;
    TextPool names_{4096};
    std::unordered_set<std::string_view> interned_;
    SymbolSet table_{61};
    std::vector<GSSymbol*> scopes_[kScopeLevels];
    int32_t depth_ = 0;
    std::vector<GSClassSymbol*> referencedClasses_;
    std::vector<GSFunctionSymbol*> referencedFunctions_;
    uint64_t referenceEpoch_ = 1;  // raised by every ResetReferences
    uint64_t marks_ = 0;
};

uint32_t SymbolHash(std::string_view name);

}  // namespace GSCompiler
