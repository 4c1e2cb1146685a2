#pragma once

#include "base/ISerializable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace solvane {

using AttributeMap = std::map<std::string, std::string>;

// What the engine works out from a block once (its read expressions, its handler); defined there.
// Below the engine it is only an opaque handle that copies of a block share.
struct CScriptBlockCache;

// The tag name of jump blocks that the parser inserts for control flow, and their target's
// attribute; no script can write the leading byte 0x0B in a tag.
inline const std::string kHiddenGoto = "\vgoto";
inline const std::string kHiddenIndex = "\vindex";

// One scenario block: a tag name with its attributes. A positive line is a line of the file the
// script cursor runs; 0 is no place; a negative line means the block carries its own file.
class CScriptBlock : public ISerializable {
public:
    CScriptBlock() = default;
    explicit CScriptBlock(std::string name);
    CScriptBlock(std::string name, std::int32_t line);
    CScriptBlock(std::string name, std::string key, std::string value, std::int32_t line);
    CScriptBlock(const CScriptBlock&) = default;
    CScriptBlock(CScriptBlock&&) = default;
    CScriptBlock& operator=(const CScriptBlock&) = default;
    CScriptBlock& operator=(CScriptBlock&&) = default;
    ~CScriptBlock() override = default;

    // What the script wrote: line, name and attributes; the file is not compared (a load finds
    // a saved position again by it, also when the script was edited around the block).
    bool Equals(const CScriptBlock& other) const;
    bool operator==(const CScriptBlock& other) const { return Equals(other); }

    // [name key="value" ...]
    std::string ToString() const;
    // name,key,value,... with "," in values written as "\,".
    std::string GetAttributeText() const;

    // Line (tag 2), name (tag 3) and attributes (tag 4); the file is never written.
    void Save(CSerializer& archive) const override;
    // Also reads the older text block (tag 1 holding 0), whose name held the text.
    void Load(CSerializer& archive) override;

    // The attribute's value, "" when absent.
    const std::string& Get(const std::string& key) const;
    bool Has(const std::string& key) const { return attributes.count(key) != 0; }
    // The value read as atoi reads it (0 when absent).
    std::int32_t GetInt(const std::string& key) const;
    // Present and not "0": how tags read a switch.
    bool IsSet(const std::string& key) const;

    std::string name;
    AttributeMap attributes;
    std::string file;
    std::int32_t line = 0;
    // The engine's cache for this block: never compared, printed or saved, shared by copies, and
    // checked against the block's name and attributes before each use.
    mutable std::shared_ptr<CScriptBlockCache> cache;
};

}  // namespace solvane
