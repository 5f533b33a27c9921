// Headers that nearly every translation unit pulls in (Boost.Log and Boost.Stacktrace through the logger
// and the failure reporting, Boost.Filesystem, Qt's JSON, the standard library). Precompiling them once
// per target cuts the sanitizer build's time by much; nothing here is specific to one layer.
#pragma once

#include <boost/exception/enable_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <boost/stacktrace/stacktrace.hpp>
#include <boost/throw_exception.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
