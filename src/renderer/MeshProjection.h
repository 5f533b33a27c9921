#pragma once

// Projection of the sample's triangle meshes onto projection screens, for one view.
//
// Every triangle is rasterised into the detector grid (rays are not cast against every triangle): at each pixel
// whose sample point it covers, the place where the pixel's ray meets the triangle's plane (formed in double
// precision, held within the triangle's extent along the ray) is appended to the pixel's hit list: its signed distance
// from the plane across the ray through an origin near the sample (where the mesh, or the component's first mesh, has
// its first corner), growing toward the detector in a cone beam and toward the source in a parallel beam. Differences
// of distances along a ray are path lengths, and taken from so near a point they keep single precision's relative
// accuracy. Only the stretch of a ray between the source and the detector plane reaches the image: a hit beyond the
// detector plane is recorded where the ray meets that plane, so what lies beyond the detector adds no length; a mesh
// across the source plane is cut there, and when the rays start inside it (the source lies within it) every
// ray gets the source as a hit, its start, so that the part in front of the source adds the stretch of each
// ray within it and the part behind adds nothing. The hits of a component and of its sub-components are then
// paired into intervals along each ray, and the sub-components claim the parts of their parent's intervals
// that they occupy, so that every stretch of the ray counts for one object only.
//
// These functions take the objects as plain arguments; Renderer::projectMeshes feeds them the World's sample.

#include "renderer/HitLists.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Mesh;
class ObjectSample;
class ProjectionScreen;

// Polled by the rasteriser once per 1000 triangles and per thread; an empty function never cancels.
using CancelCheck = std::function<bool()>;

// Appends the distances of one mesh's triangles to `hits`. modelView maps the mesh's coordinates to the
// scene, projection the scene to pixels (after the division by the fourth coordinate; pixel centres at whole
// numbers); the pixels' rays are formed from its inverse, in double precision. The projection is orthographic
// when the last row of `projection` is (0, 0, 0, ·), perspective otherwise. A covered pixel's hit is where its
// ray meets the triangle's plane, held within the triangle's extent along the ray. The detector plane is where the
// fourth clip coordinate is 1 in a perspective view (the source plane where it is 0), and where the third is 0 in an
// orthographic one, whose beam comes from negative clip z; hits beyond it are placed on it. With threads > 1 the
// threads take bands of rows, each appending to rows of its own. The lists end in column order, each in the mesh's
// triangle order whatever the number of threads. A triangle that reaches the source plane of a perspective view, or
// projects absurdly far from the detector, is cut to its part in front of the source and near the detector;
// when the mesh so cut encloses the rays' start just in front of the source, every pixel's list also gets the
// source's distance. Distances are measured from where modelView places the mesh's first corner. Triangles
// with a corner that is not a finite point are skipped with a warning.
void rasterizeMeshHits(const Mesh& mesh, const glm::mat4& modelView, const glm::dmat4& projection, HitLists& hits,
                       int threads, const CancelCheck& isCancelled = {});

// Whether some triangle of the mesh, placed by modelView, has an image on a width × height detector as the
// rasteriser decides it (its corners can be projected, its pixel bounding box meets the detector, and some of
// it lies before the detector plane, not only on or beyond it), or the rays of a cone beam start inside the mesh.
// bounds is the mesh's bounding box in its own coordinates (Mesh::getBoundingBox of the identity); when the box's image
// certainly misses the detector, no triangle is looked at.
bool meshReachesDetector(const Mesh& mesh, const std::vector<float>& bounds, const glm::mat4& modelView,
                         const glm::dmat4& projection, std::int64_t width, std::int64_t height);

// The pixel rectangle that the image of a box (xmin, xmax, ymin, ymax, zmin, zmax in a mesh's coordinates, as
// Mesh::getBoundingBox gives it) placed by modelView covers on the detector's plane, its corners' images' low and
// high pixel coordinates: it holds the image of whatever lies in the box. False when a corner has no image (on or
// behind the source plane, or absurdly far from the detector).
bool boxImage(const std::vector<float>& box, const glm::mat4& modelView, const glm::mat4& projection, glm::vec2& low,
              glm::vec2& high);

// The same rectangle for the mesh's vertices, placed by modelView: it holds the image of every triangle (the
// image of a triangle before the source plane lies in the hull of its corners' images), within the image of
// its box, which a turned box overstates. False when a vertex has no image, or the mesh has none.
bool meshImage(const Mesh& mesh, const glm::mat4& modelView, const glm::mat4& projection, glm::vec2& low,
               glm::vec2& high);

// The same for any points (meshImage takes the mesh's vertices): false when a point has no image, or there is none.
bool pointsImage(const std::vector<glm::vec4>& points, const glm::mat4& modelView, const glm::mat4& projection,
                 glm::vec2& low, glm::vec2& high);

// The points without repeats (bit for bit), each where it first comes: their image (pointsImage) is that of all
// the points, to the bit. A mesh's corners are never merged, so a vertex of a closed mesh comes once per triangle
// that meets there (six times in a fine regular mesh).
std::vector<glm::vec4> distinctPoints(const std::vector<glm::vec4>& points);

// Whether some vertex of the mesh's triangles, placed by modelView, lies beyond the detector plane or, in a
// perspective view, on or behind the source plane: that part of the mesh is in none of the images (the part
// between the planes is). No vertex is looked at when every corner of the bounding box lies between the two
// planes.
bool meshLeavesBeam(const Mesh& mesh, const std::vector<float>& bounds, const glm::mat4& modelView,
                    const glm::mat4& projection);

// One object to project: its meshes in the object's order, its model transformation and its density (an
// object of density 0 adds no path length; as a sub-component it makes a hole in its parent).
struct ProjectedObject {
    const ObjectSample* object = nullptr; // stored into the object's screen
    std::vector<const Mesh*> meshes;
    glm::mat4 model{1.0f};
    double density = 0;
};

// The hits of one object in one view, per row of the screen: rows[k] for row firstRow + k; the rows
// outside hold none.
struct RowHitCounts {
    std::int64_t firstRow = 0;
    std::vector<std::uint64_t> rows;
};

// The hits rasterizeMeshHits would append for the object's meshes in one view (modelView = scene × model)
// on a width × height screen, counted by the same coverage rule without computing a distance or storing a
// hit: a few integer divisions per covered row of each triangle, and storage for the rows the object covers.
RowHitCounts countObjectHits(const ProjectedObject& object, const glm::mat4& scene, const glm::dmat4& projection,
                             std::int64_t width, std::int64_t height);

// The most hits a view's triangles can append to each row of a width × height screen (each triangle adds the
// columns of the box of its rounded corners to each row of that box, as the projection reserves them), on the
// rows the object reaches; a source inside the mesh adds a hit to every pixel.
RowHitCounts rowHitBounds(const ProjectedObject& object, const glm::mat4& scene, const glm::dmat4& projection,
                          std::int64_t width, std::int64_t height);

// How a projection keeps the hit lists of its screens.
enum class HitStorage {
    // Every list stays in its screen, sorted: for a reader of the hits (the crossed-faces image).
    Kept,
    // A band of rows at a time: a component's and its sub-components' triangles are rasterised into the rows of
    // one band, the band's path lengths found and its lists given back before the next band. The screens end
    // with empty lists; a projecting thread holds the lists of one band, at most about hitBandBytes.
    Bands,
};

// The hit-list storage of one band, as reserved from the rows' bounds (a single row may need more).
constexpr std::uint64_t hitBandBytes = std::uint64_t{8} << 20;
// On one projecting thread the survey's own pass rasterises a first band of up to half a band more, so that a view a
// little over a band's hits is projected in that one pass (its lists, grown as appended to, take up to twice that).
constexpr std::uint64_t firstBandBytes = hitBandBytes + hitBandBytes / 2;

// Bands of consecutive rows whose bounds (rowBounds[y] for row y) add up to at most `budget` hits, a row above
// it making a band alone: the first row of every band in order, then the number of rows.
std::vector<std::int64_t> hitBands(const std::vector<std::uint64_t>& rowBounds, std::uint64_t budget);

// The budget of a band, in hits, for a view whose rows' bounds add up to totalHits projected on `threads`
// threads: with HitStorage::Bands at most hitBandBytes of lists; on several threads a few bands a thread.
std::uint64_t hitBandBudget(HitStorage storage, std::uint64_t totalHits, int threads);

// A sample component and its sub-components. A sub-component's model transformation is its own: the
// parent's is not applied to it.
struct ProjectedComponent {
    ProjectedObject body;
    std::vector<ProjectedObject> subComponents;
};

// Number of screens that projectObjects fills: every component and every sub-component.
std::size_t projectedObjectCount(const std::vector<ProjectedComponent>& components);

// The component's body followed by its sub-components.
std::vector<const ProjectedObject*> componentObjects(const ProjectedComponent& component);

// Every component's body followed by its sub-components, in the order of the screens projectObjects fills.
std::vector<const ProjectedObject*> projectedObjectsInOrder(const std::vector<ProjectedComponent>& components);

// Fills the screens for one view: the components' screens in order, each followed by its sub-components'.
// Rasterises every object's meshes with modelView = scene × model, then turns each pixel's sorted hits into
// path lengths in the screens' `values`, band of rows after band (see HitStorage). The hit lists are sorted
// before they are read, so the result does not depend on the number of threads; with HitStorage::Kept they
// stay so in the screens. When isCancelled reports true before a component, that and every later component are
// skipped. Too few screens, or screens of different sizes within a component, throw std::invalid_argument.
void projectObjects(const std::vector<ProjectedComponent>& components, const glm::mat4& scene,
                    const glm::dmat4& projection, std::vector<ProjectionScreen>& screens, int threads,
                    const CancelCheck& isCancelled = {}, HitStorage storage = HitStorage::Kept);

// One stretch of a pixel's ray: owner 0 is the component, q its q-th sub-component (counted from 1).
struct PathInterval {
    float start;
    float end;
    int owner;
    bool operator==(const PathInterval& other) const {
        return start == other.start && end == other.end && owner == other.owner;
    }
};

// The intervals of one pixel's ray, in order along the ray.
class PathIntervals {
public:
    // Starts from the component's sorted hits: (h0, h1), (h2, h3), … owned by the component; an odd last hit
    // (a ray grazing a silhouette) is ignored.
    void pairHits(const HitLists::List& componentHits);
    // Sub-component `owner` claims the part of [a, b] that lies inside the component's intervals and that no
    // earlier sub-component holds.
    void claim(float a, float b, int owner);
    const std::vector<PathInterval>& intervals() const { return intervals_; }

private:
    std::vector<PathInterval> intervals_;
};
