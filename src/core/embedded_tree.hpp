#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbel {

// One file of a tree embedded into the executable at build time.
struct EmbeddedFile {
    std::string_view path;  // path inside the tree, "/"-separated, no leading "/"
    std::string_view data;
};

// The launcher page's tree (generated at build time).
std::span<const EmbeddedFile> launcherFiles();

struct EmbeddedResource {
    std::string_view data;
    std::string_view mimeType;
};

// Serves an embedded tree the way the shell's own origin does: the root is the
// directory holding the shallowest "index.html" (the shortest such path), and
// "index.html" is the root document.
class EmbeddedTree {
public:
    explicit EmbeddedTree(std::span<const EmbeddedFile> files);

    // `requestPath` is the URL path ("/", "/index.html", "/img/a.svg"),
    // without query or fragment; percent escapes are decoded here. Paths that
    // climb out of the root ("..") or name no file give nothing.
    std::optional<EmbeddedResource> find(std::string_view requestPath) const;

    const std::string& root() const { return m_root; }

private:
    std::span<const EmbeddedFile> m_files;
    std::string m_root;  // "" or "dir/sub/" (with trailing "/")
};

std::string_view mimeTypeFor(std::string_view path);

} // namespace orbel
