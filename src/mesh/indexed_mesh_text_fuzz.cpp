// Any bytes read as an indexed mesh text description, the one level of a LOD
// text description (the road by which the program reads one), load or fail
// without harm; what loads makes an instance that culls, skins, clones and
// answers ray tests in bounds, and a definition that writes a LOD mesh file
// which reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mesh/mesh_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and kept: the engine's registries outlive every input.
    static mesh_test::MeshSubst& subst = *new mesh_test::MeshSubst("imtxtfuzz");
    static const int prepared = [] {
        std::atexit([] { std::filesystem::remove_all(subst.Folder()); });
        subst.Write("t.lm.txt", "version 1.00\nmesh\n{\n  only\n  {\n    level 0\n    name \"m.imtxt\"\n  }\n}\n");
        return 0;
    }();
    (void)prepared;
    subst.Write("m.imtxt", std::string(reinterpret_cast<const char*>(data), size));
    mesh_test::ExerciseLODMesh(subst, "t.lm.txt");
    return 0;
}
