// Workbooks made in memory for the tests: any zip archive, and .xlsx and .ods files with the
// parts a spreadsheet program writes around the sheets' XML that a test gives.
#pragma once

#include <zip.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One entry of an archive. The name is its whole path inside the archive and reaches libzip as a C
// string, so it ends at a NUL; bytes goes by its size and may hold zeros.
struct ZipPart {
    std::string name;
    std::string bytes;
};

// A zip archive of `parts`, in order, each deflated; empty when libzip fails.
inline std::string Zip(const std::vector<ZipPart>& parts) {
    // libzip removes an archive left with no entries, so the empty one is spelt out: its end
    // record alone.
    if (parts.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (buffer == nullptr) return {};
    // Opening hands one reference to the archive, which zip_close gives up. This second one keeps
    // the buffer alive so the finished bytes can be read back afterwards.
    zip_source_keep(buffer);
    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    if (zip == nullptr) {
        zip_source_free(buffer);
        return {};
    }
    for (const ZipPart& part : parts) {
        // The 0 at the end means libzip neither copies nor frees the bytes. It reads them only in
        // zip_close, so they must stay in place until then; looping by value would leave it a
        // dangling pointer.
        zip_source_t* source = zip_source_buffer(zip, part.bytes.data(), part.bytes.size(), 0);
        // zip_file_add takes over the source only when it succeeds, so a failure frees it here.
        // Without an overwrite flag a name used twice is such a failure, and the whole result is
        // empty.
        if (source == nullptr || zip_file_add(zip, part.name.c_str(), source, 0) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            zip_source_free(buffer);
            return {};
        }
    }
    std::string bytes;
    // Nothing is compressed or written until zip_close, which puts the archive into buffer.
    if (zip_close(zip) == 0 && zip_source_open(buffer) == 0) {
        std::string chunk(65536, '\0');
        // An archive of 70000 bytes comes as 65536, then 4464, then 0, which ends the loop; only
        // the n bytes read are appended.
        for (zip_int64_t n = 0; (n = zip_source_read(buffer, chunk.data(), chunk.size())) > 0;)
            bytes.append(chunk.data(), static_cast<std::size_t>(n));
        zip_source_close(buffer);
    } else {
        zip_discard(zip);
    }
    zip_source_free(buffer);
    return bytes;
}

// Both strings go into the XML unescaped: a test writes &amp; for an ampersand, and can also give
// broken markup on purpose.
struct SheetXml {
    std::string name;
    std::string rows;  // what <sheetData> (.xlsx) or <table:table> (.ods) holds
};

// The parts of an .xlsx workbook of `sheets`, the texts `shared` (each what one <si> holds) as
// its shared strings.
inline std::vector<ZipPart> XlsxParts(const std::vector<SheetXml>& sheets,
                                      const std::vector<std::string>& shared = {}) {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Serves twice: as the namespace of the r:id attributes and as the start of each
    // relationship's Type.
    const std::string rel_ns =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg_rels = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::vector<ZipPart> parts;
    parts.push_back({"[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"});
    parts.push_back({"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg_rels +
                                        "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                        "</Relationships>"});
    std::string workbook =
        "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel_ns + "\"><sheets>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg_rels + "\">";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // One number ties a sheet together. The first, i = 0, gets sheetId 1 and r:id rId1, whose
        // target worksheets/sheet1.xml, taken relative to xl/, is the part
        // xl/worksheets/sheet1.xml.
        const std::string n = std::to_string(i + 1);
        workbook.append("<sheet name=\"").append(sheets[i].name).append("\" sheetId=\"");
        workbook.append(n).append("\" r:id=\"rId").append(n).append("\"/>");
        rels.append("<Relationship Id=\"rId").append(n).append("\" Type=\"").append(rel_ns);
        rels.append("/worksheet\" Target=\"worksheets/sheet").append(n).append(".xml\"/>");
        std::string sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"";
        sheet.append(ns).append("\"><sheetData>").append(sheets[i].rows);
        parts.push_back({std::string("xl/worksheets/sheet").append(n).append(".xml"),
                         sheet.append("</sheetData></worksheet>")});
    }
    parts.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    if (!shared.empty()) {
        // The id rIdS cannot clash with a sheet's, which has digits after rId.
        rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + ns + "\">";
        // Cells refer to these by position from 0, so the order of shared matters.
        for (const std::string& item : shared) sst += "<si>" + item + "</si>";
        parts.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
    }
    // Added last, since the shared strings may still have put a relationship into rels.
    parts.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    return parts;
}

// To change, drop or add a part first, call XlsxParts and Zip separately.
inline std::string Xlsx(const std::vector<SheetXml>& sheets,
                        const std::vector<std::string>& shared = {}) {
    return Zip(XlsxParts(sheets, shared));
}

// The parts of an .ods workbook of `sheets`.
inline std::vector<ZipPart> OdsParts(const std::vector<SheetXml>& sheets) {
    // The rows may use just the prefixes declared here: office, table, text and calcext.
    std::string content =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
        "<office:body><office:spreadsheet>";
    for (const SheetXml& sheet : sheets) {
        content +=
            "<table:table table:name=\"" + sheet.name + "\">" + sheet.rows + "</table:table>";
    }
    content += "</office:spreadsheet></office:body></office:document-content>";
    // Zip keeps the order, so mimetype heads the archive, where OpenDocument wants it.
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
            {"content.xml", std::move(content)}};
}

inline std::string Ods(const std::vector<SheetXml>& sheets) {
    return Zip(OdsParts(sheets));
}

}  // namespace testsupport
