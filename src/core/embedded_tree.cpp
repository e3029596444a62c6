/*
 * Serves files of a tree embedded at build time, looked up by URL path. The constructor picks the
 * root directory once, from the shortest path ending in index.html. find percent-decodes a
 * request, resolves its dot segments, maps an empty or slash-ending path to index.html, prefixes
 * the root and matches the result by exact text among the files. The span of files is kept rather
 * than copied, so the data it views must outlive the tree.
 */
#include "core/embedded_tree.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace orbel {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes each "%XY" pair of hex digits, in either case, into one byte; a "%" without two hex
// digits after it gives nothing, and "+" stays as it is. Example: "/a%20b" becomes "/a b".
std::optional<std::string> percentDecode(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Resolves "." and ".." segments; nothing when the path climbs above the root
// or holds a NUL or a backslash.
std::optional<std::string> normalise(std::string_view path)
{
    // Empty and "." segments, from leading, doubled or trailing slashes, are skipped. Example:
    // "/img/../a.svg" pushes "img", pops it and gives "a.svg"; "/.." gives nothing; "/" gives the
    // empty path, meaning the root.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (part.find('\0') != std::string_view::npos || part.find('\\') != std::string_view::npos)
                return std::nullopt;
            parts.push_back(part);
        }
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out += '/';
        out += p;
    }
    return out;
}

} // namespace

EmbeddedTree::EmbeddedTree(std::span<const EmbeddedFile> files)
    : m_files(files)
{
    // The root is the directory of the shortest path that ends in index.html.
    std::optional<std::string_view> best;
    for (const auto& f : files) {
        const bool isIndex = f.path == "index.html" || f.path.ends_with("/index.html");
        // Example: with "index.html" and "site/index.html" the first wins and the root is ""; with
        // only "web/index.html" the root is "web/"; with no index file the root stays empty.
        if (isIndex && (!best || f.path.size() < best->size()))
            best = f.path;
    }
    if (best)
        m_root = std::string(best->substr(0, best->size() - std::string_view("index.html").size()));
}

std::optional<EmbeddedResource> EmbeddedTree::find(std::string_view requestPath) const
{
    const auto decoded = percentDecode(requestPath);
    if (!decoded)
        return std::nullopt;
    auto relative = normalise(*decoded);
    if (!relative)
        return std::nullopt;
    // Example: "/" gives "index.html" and "/docs/" gives "docs/index.html". The slash test uses
    // the decoded text because normalise drops a trailing slash.
    if (relative->empty() || decoded->ends_with('/'))
        *relative += relative->empty() ? "index.html" : "/index.html";
    const std::string full = m_root + *relative;
    for (const auto& f : m_files) {
        if (f.path == full)
            return EmbeddedResource{f.data, mimeTypeFor(full)};
    }
    return std::nullopt;
}

std::string_view mimeTypeFor(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    // The first suffix that matches wins, compared with exact case, so "A.PNG" falls through to
    // the binary default.
    for (const auto& [ext, type] : types) {
        if (path.ends_with(ext))
            return type;
    }
    return "application/octet-stream";
}

} // namespace orbel
