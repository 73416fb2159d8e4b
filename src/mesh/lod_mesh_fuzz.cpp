// Any bytes read as a LOD mesh file (input beginning with "ZOBH") or as a
// LOD text description (anything else, its members two indexed meshes of
// the folder) load or fail without harm; what loads makes an instance that
// switches, culls, skins, clones and answers ray tests in bounds, and a
// definition that writes a file which reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mesh/mesh_fuzz_support.h"
#include "mesh/mesh_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept: the engine's registries outlive every input.
    static mesh_test::MeshSubst& subst = *new mesh_test::MeshSubst("lodfuzz");
    static const int prepared = [] {
        std::atexit([] { std::filesystem::remove_all(subst.Folder()); });
        mesh_test::Mesh member;
        member.chunks = {mesh_test::Square(2)};
        subst.Write("high.im", mesh_test::WriteIndexedMesh(member));
        member.chunks = {mesh_test::Square(1)};
        subst.Write("low.im", mesh_test::WriteIndexedMesh(member));
        return 0;
    }();
    (void)prepared;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string name = bytes.rfind("ZOBH", 0) == 0 ? "f.lm" : "t.lm.txt";
    subst.Write(name, bytes);
    mesh_test::ExerciseLODMesh(subst, name);
    return 0;
}
