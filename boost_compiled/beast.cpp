// Boost.Beast's compiled part, once for every program (BOOST_BEAST_SEPARATE_COMPILATION).
#include <boost/beast/src.hpp>
