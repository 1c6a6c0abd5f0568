// Boost.Asio's compiled part, once for every program (BOOST_ASIO_SEPARATE_COMPILATION).
// The reactor's descriptor states come from a slab of their own: declared before the reactor's code that makes them.
#include "descriptor_state_slab.hpp"

#include <boost/asio/impl/src.hpp>
