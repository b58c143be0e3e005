// What a scraper's Accept-Encoding header asks of the metrics endpoint.
#pragma once

namespace kvn {

// Whether an Accept-Encoding header admits gzip ("gzip", "gzip;q=0.5"; not
// "gzip;q=0"). The header is a list of codings separated by commas, each
// with its parameters after a ";"; blanks and tabs around a coding's name
// and around its parameters count for nothing, and the name "gzip" and the
// weight's "q" are read in either case. The first coding named gzip decides;
// a header with none (or no header: nullptr) does not admit it.
bool AcceptsGzip(const char* header);

}  // namespace kvn
