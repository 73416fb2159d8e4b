// Numbers of the validation library's messages: indices into the
// DataManager's message string table, whose texts are printf-style formats
// filled with the arguments named beside each number.
#pragma once

namespace VeskLib {

enum MessageNumber : int {
    kMsgKinWithoutMesh = 88,           // path
    kMsgAnimationNotKin = 93,          // tag name, container name
    kMsgImageExtension = 94,           // tag name, container name
    kMsgMeshExtension = 95,            // tag name, container name
    kMsgEmptyFileValue = 96,           // tag name, container name
    kMsgEmptyTagName = 97,             // tag name, container name
    kMsgEmptyCombobox = 101,           // tag name, container name
    kMsgEmptyListbox = 102,            // tag name, container name
    kMsgEmptyString = 103,             // tag name, container name
    kMsgAttachmentNotInMesh = 104,     // value, container name, mesh label
    kMsgUnknownTag = 107,              // tag name, container name
    kMsgNoSmokeDefinition = 108,       // none
    kMsgDefinitionTrace = 109,         // tag name, the definition's "type"
    kMsgNoTypeDefinition = 110,        // type name
    kMsgNoKindDefinition = 112,        // none
    kMsgBadContainerKind = 113,        // the tag definition's "kind"
    kMsgMissingCompulsory = 114,       // tag name
    kMsgNoKind = 115,                  // none
    kMsgNotInList = 116,               // value, tag name
    kMsgObsoleteTag = 117,             // tag name, container name
    kMsgNoAttachmentParent = 118,      // container name
    kMsgAlias = 119,                   // none
    kMsgProgressiveMesh = 122,         // none
    kMsgDataFileUnreadable = 123,      // file path
    kMsgDataFolderUnlisted = 124,      // folder path
    kMsgErrorPrefix = 125,
    kMsgWarningPrefix = 126,
    kMsgNotePrefix = 127,
    kMsgNoMeshResource = 131,          // mesh name
    kMsgMeshLockFailed = 132,          // mesh name
    kMsgTextureNotFound = 133,         // path or texture name
    kMsgAnimationCode4 = 140,          // animation name
    kMsgAnimationCode3 = 141,          // animation name
    kMsgAnimationCode2 = 142,          // animation name
    kMsgAnimationWithoutMesh = 143,    // animation name
    kMsgMeshTextureFailed = 144,       // path relative to the asset, mesh label
    kMsgCacheContainer = 145,          // none
    kMsgNotUnique = 149,               // name, container name
    kMsgWrongType = 153,               // "type" tag's name, wanted type, checked tag's name
    kMsgNoTypeTag = 154,               // tag name, "type", wanted type
    kMsgNeedsCollateMeshes = 155,      // tag name, "collate-meshes"
    kMsgNotPositive = 156,             // tag name
    kMsgZero = 157,                    // tag name
    kMsgOutOfRange = 158,              // tag name, min, max (real numbers)
    kMsgOwnParent = 160,               // none
    kMsgNoSuchAttachment = 161,        // value, mesh label
    kMsgNoSuchLight = 162,             // light number
    kMsgNoLights = 163,                // none
    kMsgUnpaired = 164,                // present tag, missing tag
    kMsgNullKuid = 165,                // tag name
    kMsgKuidUnknown = 166,             // KUID tag
    kMsgKuidCategory = 167,            // tag name
    kMsgKuidNotOnDisk = 168,           // KUID tag
    kMsgTextureWithoutSource = 186,    // path of the compiled texture
    kMsgTextureSizesDiffer = 189,      // path of the description
    kMsgTextureNotPowerOfTwo = 190,    // image name
    kMsgTextureUnloadable = 191,       // image name, or path of a conversion description
    kMsgScriptMissing = 197,           // path with ".gs"
    kMsgFloatCount = 198,              // tag name, expected count, count found
    kMsgNotInSource = 199,             // tag name, value, container path
    kMsgSingleLODLevel = 200,          // path
    kMsgFewChunks = 201,               // path
    kMsgNoAttachmentsOrAnimations = 202,  // path
    // Findings of hostile definitions and configurations.
    kMsgDefinitionCycle = 203,         // definition name
    kMsgTooDeep = 204,                 // container name
};

}  // namespace VeskLib
