/*
 * Turns a finished build into the bytes of a library image. Write first numbers the classes that
 * records will name, then writes the reference tables and class records into a side buffer, and
 * only then the header, dependencies and string table into the output, followed by the side
 * buffer. That order matters because writing records adds texts to the context's string table,
 * which must be complete when it is stored. Record objects fill in lengths as their scopes close,
 * and value overflows are kept as buffer flags that Write checks at the end.
 */
#include "scriptc/library_writer.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "scriptc/byte_buffer.h"
#include "scriptc/compile_log.h"
#include "scriptc/compiler_context.h"
#include "scriptc/symbol_table.h"
#include "scriptc/types.h"

namespace GSCompiler {

namespace {

constexpr uint32_t kMagic = 0xF762575D;
constexpr float kVersion = 1.02f;
constexpr uint32_t kLineDebugMark = 0x6462676C;  // "lgbd"

enum Tag : uint32_t {
    TAG_DEPENDENCIES = 2,
    TAG_STRINGS = 3,
    TAG_CLASS_REFERENCES = 4,
    TAG_FUNCTION_REFERENCES = 5,
    TAG_CLASSES = 6,
    TAG_CLASS = 7,
    TAG_FUNCTIONS = 8,
    TAG_FUNCTION = 9,
    TAG_MEMBERS = 10,
    TAG_OVERRIDES = 11,
    TAG_LAYOUT = 12,
};

// A record {u32 length, u32 tag, payload} whose length is patched when it closes.
class Record {
public:
    // The length is unknown until the payload is written, so a zero holds its place.
    Record(ByteBuffer& out, uint32_t tag) : out_(out), start_(out.Position()) {
        out.WriteU32(0);
        out.WriteU32(tag);
    }
    // Runs on early returns too. Nested records must close before the enclosing one, which scoping
    // ensures, and the length includes the 8 bytes of length and tag.
    ~Record() { out_.PatchU32(start_, static_cast<uint32_t>(out_.Position() - start_)); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

private:
    ByteBuffer& out_;
    size_t start_;
};

// A 16-bit slot sign-extended, as the file stores slots; out of range is refused.
bool WriteSlot(ByteBuffer& out, int32_t slot) {
    // Nothing is written for a refused slot. The flag stays on the buffer, so Write still returns
    // false when a caller ignores this result, as WriteReferences and WriteMembers do.
    if (slot < -32768 || slot > 32767) {
        out.SetFlag(ByteBuffer::kOperandOverflow);
        return false;
    }
    out.WriteI32(slot);
    return true;
}

int32_t FunctionSlot(const GSFunctionSymbol* f) {
    const GSClassSymbol* cls = f->OwnerClass();
    // Functions outside a class have no slot and get -1.
    return cls ? cls->functionBase + f->index : -1;
}

class LibraryWriter {
public:
    // The string table is the context's own, so numbers already used in compiled code stay valid
    // and the writer only adds to them. The context must outlive the writer.
    LibraryWriter(CompilerContext& context) : context_(context), strings_(context.Strings()) {}

    bool Write(ByteBuffer& out, const std::string& sourcePath);

private:
    uint32_t StringIndex(const char* text) { return strings_.Index(text ? text : ""); }
    int32_t ClassReference(const char* name);
    void NumberWrittenClasses();
    void WriteHeader(ByteBuffer& out, const std::string& sourcePath);
    void WriteDependencies(ByteBuffer& out);
    void WriteStrings(ByteBuffer& out);
    void WriteReferences(ByteBuffer& out);
    bool WriteClass(ByteBuffer& out, GSCClass& cls);
    bool WriteFunction(ByteBuffer& out, GSCFunction& function);
    void WriteInitialiser(ByteBuffer& out, GSCClass& cls);
    void WriteMembers(ByteBuffer& out, GSClassSymbol* cls);
    bool WriteOverrides(ByteBuffer& out, GSClassSymbol* cls, const std::vector<GSClassSymbol::Ancestor>& ancestors);
    void WriteLayout(ByteBuffer& out, GSCClass& cls, const std::vector<GSClassSymbol::Ancestor>& ancestors);

    struct Override {
        GSFunctionSymbol* function;
        int32_t offset;
    };
    // The override list of a class: one entry per function of the class and
    // its ancestors, deepest bases first. A function replaces every earlier
    // entry of its name, so all entries of a name end as its last function:
    // the list keeps each entry's name and the latest function of each name.
    struct OverrideList {
        std::vector<std::string_view> names;
        std::unordered_map<std::string_view, Override> latest;
    };
    // Adds the functions of from, whose variables sit at offset in the class written.
    bool CollectOverrides(GSClassSymbol* from, int32_t offset, OverrideList& list);

    CompilerContext& context_;
    StringTable& strings_;
};

int32_t LibraryWriter::ClassReference(const char* name) {
    // Gives -1 for a null name, an unknown one or one that is not a class. NumberWrittenClasses
    // calls this for the lookup alone and drops the result.
    GSSymbol* symbol = name ? context_.Lookup(name, nullptr, false, false) : nullptr;
    return symbol && symbol->kind == SYM_CLASS ? symbol->referenceIndex : -1;
}

// Numbers every class the class records name before the reference tables
// are written, so no record names a class the table lacks.
void LibraryWriter::NumberWrittenClasses() {
    for (auto& cls : context_.Classes()) {
        GSClassSymbol::Ancestor a;
        // WriteClass reads each ancestor's reference index directly, without a lookup, so indirect
        // ancestors need their numbers here as well.
        for (AncestorWalk walk(*cls->symbol); walk.Next(a);) context_.NumberReference(a.cls);
        for (auto& f : cls->functions) ClassReference(f->symbol->returnClassName);
        // Uses the same filter as WriteMembers. If the two drifted apart, a member's class could
        // first be looked up after the table was written.
        for (GSSymbol* member : cls->symbol->Members())
            if (member->kind == SYM_VARIABLE && !(member->flags & kSpecDefine))
                ClassReference(static_cast<GSVariableSymbol*>(member)->className);
    }
}

void LibraryWriter::WriteHeader(ByteBuffer& out, const std::string& sourcePath) {
    CompileUnit& main = context_.MainUnit();
    // The patch goes to offset 0, so the output buffer must be empty when writing starts.
    out.WriteU32(0);  // the total length, patched at the end
    out.WriteU32(kMagic);
    uint32_t version;
    // Stored as the float's bits: 1.02f becomes 0x3F828F5C.
    std::memcpy(&version, &kVersion, sizeof version);
    out.WriteU32(version);
    out.WriteU32(main.sourceChecksum);
    out.WriteU32(main.fileNameChecksum);
    // The length counts the terminating zero. The path is not padded, so alignment is restored
    // only at the end of the strings.
    out.WriteU32(static_cast<uint32_t>(sourcePath.size() + 1));
    out.WriteBytes(sourcePath.c_str(), sourcePath.size() + 1);
}

void LibraryWriter::WriteDependencies(ByteBuffer& out) {
    Record record(out, TAG_DEPENDENCIES);
    const auto& dependencies = context_.Dependencies();
    out.WriteU32(static_cast<uint32_t>(dependencies.size()));
    for (const GSDependentSymbol* d : dependencies) {
        out.WriteU32(d->sourceChecksum);
        out.WriteU32(d->fileNameChecksum);
    }
}

void LibraryWriter::WriteStrings(ByteBuffer& out) {
    Record record(out, TAG_STRINGS);
    uint32_t count = strings_.Count();
    out.WriteU32(count);
    // The record still closes on this return, with a length of 12.
    if (count == 0) return;
    size_t offsets = out.Position();
    // The offset table is in index order but the texts follow in walk order, so their offsets are
    // filled in afterwards.
    for (uint32_t i = 0; i < count; ++i) out.WriteU32(0);
    size_t base = out.Position();
    std::vector<uint32_t> offsetOf(count);
    for (uint32_t index : strings_.WalkOrder()) {
        // With "a" as 0 and "bc" as 1 the walk is 1, 0: "bc" lands at 0 and "a" at 3, after "bc"
        // and its zero, so the table reads 3, 0.
        offsetOf[index] = static_cast<uint32_t>(out.Position() - base);
        std::string_view text = strings_.Text(index);
        out.WriteBytes(text.data(), text.size());
        out.WriteU8(0);
    }
    // The side buffer is appended right after this section, and its own padding was worked out
    // from a start at a multiple of 4. The padding counts towards this record's length.
    out.PadTo4(0);
    for (uint32_t i = 0; i < count; ++i) out.PatchU32(offsets + 4 * i, offsetOf[i]);
}

void LibraryWriter::WriteReferences(ByteBuffer& out) {
    {
        // This block closes the class table before the function table opens; otherwise its length
        // would cover both.
        Record record(out, TAG_CLASS_REFERENCES);
        const auto& classes = context_.ReferencedClasses();
        out.WriteU32(static_cast<uint32_t>(classes.size()));
        for (GSClassSymbol* cls : classes) {
            // A class without a file is stored with file index 0.
            out.WriteU32(cls->file ? static_cast<uint32_t>(cls->file->index) : 0);
            out.WriteU32(StringIndex(cls->name));
        }
    }
    Record record(out, TAG_FUNCTION_REFERENCES);
    const auto& functions = context_.ReferencedFunctions();
    out.WriteU32(static_cast<uint32_t>(functions.size()));
    for (GSFunctionSymbol* f : functions) {
        GSClassSymbol* cls = f->OwnerClass();
        out.WriteI32(cls ? cls->referenceIndex : -1);
        out.WriteU32(StringIndex(f->signature));
        WriteSlot(out, FunctionSlot(f));
    }
}

bool LibraryWriter::WriteFunction(ByteBuffer& out, GSCFunction& function) {
    GSFunctionSymbol* s = function.symbol;
    const CodeBuffer& code = function.code;
    // Finished code must leave the stack balanced. This is tested before the record opens, so
    // nothing is written for a refused function.
    if (code.depth != 0) return false;
    Record record(out, TAG_FUNCTION);
    // The frame sizes below derive from this sum. With 2 locals and a maximum depth of 3, the
    // fields are 6 (locals + 4), 3 (locals + 1) and 9 (depth + locals + 4).
    int32_t locals = s->localVariables + s->furtherLocals;
    out.WriteU32(StringIndex(s->signature));
    out.WriteU32(static_cast<uint32_t>(s->type));
    out.WriteI32(s->returnClassName ? ClassReference(s->returnClassName) : -1);
    // The mask drops bit 0x04 and everything above 0x20.
    out.WriteU32(s->flags & 0x3B);
    if (!WriteSlot(out, FunctionSlot(s))) return false;
    out.WriteI32(locals + 4);
    out.WriteI32(1 - s->localCounter);
    out.WriteI32(locals + 1);
    out.WriteI32(code.maxDepth + locals + 4);
    out.WriteI32(s->localCounter);
    out.WriteI32(s->localVariables);
    out.WriteI32(s->furtherLocals);
    // This list has variable length, so the fields after it have no fixed offset; a reader needs
    // the count to find the code.
    out.WriteU32(static_cast<uint32_t>(function.referenceSlots.size()));
    for (uint32_t slot : function.referenceSlots) out.WriteU32(slot);
    out.WriteU32(static_cast<uint32_t>(code.bytes.Size()));
    out.WriteBytes(code.bytes.Data(), code.bytes.Size());
    // The size word above holds the unpadded length, so a reader rounds up to reach the mark: 5
    // bytes of code are followed by 3 of padding.
    out.PadTo4(0xFF);
    out.WriteU32(kLineDebugMark);
    out.WriteU32(static_cast<uint32_t>(function.lines.size()));
    for (const LineDebugInfo& line : function.lines) {
        out.WriteU32(line.offset);
        out.WriteU32(line.line);
    }
    out.PadTo4(0);
    return true;
}

void LibraryWriter::WriteInitialiser(ByteBuffer& out, GSCClass& cls) {
    // Repeats WriteFunction's field order with constants for what an initialiser lacks, so a
    // change to that layout must be made in both places. Unlike a function's record, this one ends
    // after the padded code, with no line table.
    Record record(out, TAG_FUNCTION);
    std::string name = std::string("::") + cls.symbol->name + "()";
    int32_t locals = cls.initialiserLocals;
    // The string table keeps views and does not copy, so the name built here must be interned; the
    // local string is gone when this method returns, long before the strings are written.
    out.WriteU32(StringIndex(context_.Intern(name)));
    out.WriteU32(0);
    out.WriteI32(-1);
    out.WriteU32(0x20);
    out.WriteI32(-1);
    out.WriteI32(locals + 4);
    // Matches one less the local counter, which is written as 1 below.
    out.WriteU32(0);
    out.WriteI32(locals + 1);
    out.WriteI32(cls.initialiser.maxDepth + locals + 4);
    out.WriteU32(1);
    out.WriteU32(0);
    // All the initialiser's locals are counted as further locals; the word before, for local
    // variables, is 0.
    out.WriteI32(locals);
    out.WriteU32(0);
    out.WriteU32(static_cast<uint32_t>(cls.initialiser.bytes.Size()));
    out.WriteBytes(cls.initialiser.bytes.Data(), cls.initialiser.bytes.Size());
    out.PadTo4(0xFF);
}

void LibraryWriter::WriteMembers(ByteBuffer& out, GSClassSymbol* cls) {
    Record record(out, TAG_MEMBERS);
    size_t countAt = out.Position();
    // The loop skips functions and defines, so the count is known only at its end.
    out.WriteU32(0);
    uint32_t count = 0;
    for (GSSymbol* member : cls->Members()) {
        if (member->kind != SYM_VARIABLE || (member->flags & kSpecDefine)) continue;
        auto* variable = static_cast<GSVariableSymbol*>(member);
        out.WriteU32(StringIndex(variable->name));
        out.WriteU32(static_cast<uint32_t>(variable->type));
        out.WriteI32(variable->className ? ClassReference(variable->className) : -1);
        out.WriteU32(variable->flags & kSpecPublic);
        // A variable without an owner gets -1. At level 0 the class's variable base is added, so
        // base 2 and index 0 give slot 2; at other levels the index is used as it is.
        int32_t slot = !variable->owner ? -1 : variable->level == 0 ? cls->variableBase + variable->index : variable->index;
        WriteSlot(out, slot);
        ++count;
    }
    out.PatchU32(countAt, count);
}

bool LibraryWriter::CollectOverrides(GSClassSymbol* from, int32_t offset, OverrideList& list) {
    for (GSSymbol* member : from->Members()) {
        if (member->kind != SYM_FUNCTION) continue;
        Override h{static_cast<GSFunctionSymbol*>(member), offset};
        // Entries are matched by name, such as "::f()", which lacks the class and the return type;
        // those appear only in the signature. An existing entry is left unchanged here so that it
        // can be compared first.
        auto [it, first] = list.latest.try_emplace(h.function->name, h);
        if (!first) {
            // The entries met so far must agree on the return type.
            const char* a = it->second.function->signature ? it->second.function->signature : "";
            const char* b = h.function->signature ? h.function->signature : "";
            const char* at = std::strchr(a, '@');
            // Compares up to and including the '@', that is the return type: "$int@A::f()" gives
            // the 5 characters "$int@", and "$float@B::f()" fails at the second. Without an '@'
            // the terminator is included, so only an identical signature would match.
            size_t prefix = at ? static_cast<size_t>(at - a) + 1 : std::strlen(a) + 1;
            if (a[0] != '$' || std::strncmp(a, b, prefix) != 0) {
                // Without a log the message is dropped, but the class is refused all the same.
                if (CompileLog* log = context_.Log()) {
                    log->Add("Wrong return type on function: ");
                    log->Add(b);
                    log->Add("\n");
                }
                return false;
            }
            // Replaces function and offset together, which redirects the entries already listed
            // under this name.
            it->second = h;
        }
        // Repeated names are listed again, so there is one entry per function, not per name.
        list.names.push_back(it->first);
    }
    return true;
}

bool LibraryWriter::WriteOverrides(ByteBuffer& out, GSClassSymbol* cls, const std::vector<GSClassSymbol::Ancestor>& ancestors) {
    // The class's functions come after its bases', each base's after its own
    // bases': the ancestor list read so that a class follows its ancestors,
    // which are the entries right after it.
    OverrideList list;
    // A stack of ancestors whose own bases have not all been collected yet.
    std::vector<size_t> open;
    // The index just past an ancestor's own bases, which relies on the list placing them directly
    // after it.
    auto end = [&](size_t i) { return i + 1 + ancestors[i].cls->AncestorCount(); };
    // Runs one step past the last ancestor to empty the stack. For A, X, B with X a base of A,
    // step 2 collects X and then A, and step 3 collects B.
    for (size_t i = 0; i <= ancestors.size(); ++i) {
        while (!open.empty() && (i == ancestors.size() || end(open.back()) <= i)) {
            const GSClassSymbol::Ancestor& done = ancestors[open.back()];
            if (!CollectOverrides(done.cls, done.variableOffset, list)) return false;
            open.pop_back();
        }
        if (i < ancestors.size()) open.push_back(i);
    }
    // The class comes last, so its functions win over those of every base. Its own offset is 0.
    if (!CollectOverrides(cls, 0, list)) return false;
    // The length is computed here because nothing is written until collecting has succeeded; three
    // entries give 36.
    out.WriteU32(static_cast<uint32_t>(8 * list.names.size() + 12));
    out.WriteU32(TAG_OVERRIDES);
    out.WriteU32(static_cast<uint32_t>(list.names.size()));
    for (std::string_view name : list.names) {
        // Entries that share a name get the same function and offset, those of the last one
        // collected.
        const Override& o = list.latest[name];
        out.WriteI32(o.function->referenceIndex);
        out.WriteI32(o.offset);
    }
    return true;
}

void LibraryWriter::WriteLayout(ByteBuffer& out, GSCClass& cls, const std::vector<GSClassSymbol::Ancestor>& ancestors) {
    Record record(out, TAG_LAYOUT);
    GSClassSymbol* s = cls.symbol;
    out.WriteI32(s->ownVariables + s->variableBase + 3);
    // Two entries of three words for each ancestor and one closing entry. An ancestor at offset 2
    // gives 0, 2, -2 and then 1, 3 and its function offset.
    out.WriteU32(static_cast<uint32_t>(2 * ancestors.size() + 1));
    for (const GSClassSymbol::Ancestor& a : ancestors) {
        out.WriteU32(0);
        out.WriteI32(a.variableOffset);
        out.WriteI32(-a.variableOffset);
        out.WriteU32(1);
        out.WriteI32(a.variableOffset + 1);
        out.WriteI32(a.functionOffset);
    }
    out.WriteU32(1);
    out.WriteU32(1);
    out.WriteU32(0);
    out.WriteU32(static_cast<uint32_t>(cls.referenceSlots.size()));
    for (uint32_t slot : cls.referenceSlots) out.WriteU32(slot);
}

bool LibraryWriter::WriteClass(ByteBuffer& out, GSCClass& cls) {
    GSClassSymbol* s = cls.symbol;
    if (cls.initialiser.depth != 0) return false;
    Record record(out, TAG_CLASS);
    // One list serves the ancestor table, the overrides and the layout, so all three agree on
    // order and offsets.
    std::vector<GSClassSymbol::Ancestor> ancestors = s->Ancestors();
    out.WriteU32(StringIndex(s->name));
    out.WriteU32(s->flags & (kSpecStatic | kSpecFinal | kSpecGame));
    out.WriteU32(static_cast<uint32_t>(ancestors.size()));
    for (const GSClassSymbol::Ancestor& a : ancestors) {
        out.WriteI32(a.cls->referenceIndex);
        out.WriteI32(a.variableOffset);
        out.WriteU32(a.direct ? 1 : 0);
    }
    {
        // The block closes the functions record before the members begin.
        Record functions(out, TAG_FUNCTIONS);
        // The extra one is the initialiser, written after the functions.
        out.WriteU32(static_cast<uint32_t>(cls.functions.size() + 1));
        for (auto& f : cls.functions)
            if (!WriteFunction(out, *f)) return false;
        WriteInitialiser(out, cls);
    }
    WriteMembers(out, s);
    if (!WriteOverrides(out, s, ancestors)) return false;
    WriteLayout(out, cls, ancestors);
    return true;
}

bool LibraryWriter::Write(ByteBuffer& out, const std::string& sourcePath) {
    // Must come first, as the class table is written before the records that name classes.
    NumberWrittenClasses();
    // Sections 4 to 6 add texts to the string table, so they are written
    // first, aside; they start at a multiple of 4, after the padded strings.
    ByteBuffer tail(512);
    WriteReferences(tail);
    {
        // The block closes this record before the side buffer is copied; otherwise the copy would
        // carry a zero length.
        Record classes(tail, TAG_CLASSES);
        tail.WriteU32(static_cast<uint32_t>(context_.Classes().size()));
        for (auto& cls : context_.Classes())
            if (!WriteClass(tail, *cls)) return false;
    }
    WriteHeader(out, sourcePath);
    WriteDependencies(out);
    // No text may be added to the table after this, since its index would have no stored text.
    WriteStrings(out);
    out.WriteBytes(tail.Data(), tail.Size());
    out.PatchU32(0, static_cast<uint32_t>(out.Size()));
    uint32_t failures = ByteBuffer::kAllocationFailed | ByteBuffer::kSeekPastEnd | ByteBuffer::kOperandOverflow;
    // Both buffers are checked because slots are written to the side buffer and their overflow is
    // flagged there. On a failure found here the output already holds data that must not be used.
    return !(out.Flags() & failures) && !(tail.Flags() & failures);
}

}  // namespace

bool WriteLibrary(ByteBuffer& out, CompilerContext& context, const std::string& sourcePath) {
    return LibraryWriter(context).Write(out, sourcePath);
}

}  // namespace GSCompiler
