#pragma once

#include "base/TPoint.h"

#include <boost/geometry/core/cs.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/geometries/register/point.hpp>

#include <vector>

BOOST_GEOMETRY_REGISTER_POINT_2D_GET_SET(solvane::TPoint<float>, float, boost::geometry::cs::cartesian, GetX, GetY,
                                         SetX, SetY)

namespace solvane {

// The outline of a transformed rectangle: a closed polygon of float points that runs clockwise on
// screen, where y grows downwards. The geometry library judges orientation with y growing upwards,
// where the same ring runs counter-clockwise, so the model is declared that way; declared
// clockwise, its intersections of such outlines come out empty.
using OutlinePolygon = boost::geometry::model::polygon<TPoint<float>, false, true>;
using OutlineList = std::vector<OutlinePolygon>;

}  // namespace solvane
