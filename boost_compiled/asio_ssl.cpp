// Boost.Asio's SSL part, for the programs that use asio::ssl (BOOST_ASIO_SEPARATE_COMPILATION).
#include <boost/asio/ssl/impl/src.hpp>
