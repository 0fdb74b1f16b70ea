#pragma once
// Target-based registration of the systems of a registration folder (see
// docs/registration.md for the saved items and the maths).
//
// - Targets: the reference points and spheres below a registration system,
//   at their place in the system's own frame.
// - ScanManager: a child of a registration folder that keeps the folder's
//   correspondences (pairs of targets of different systems) in the
//   workspace, each with its residual after the last placement.
// - The near-target search pairs targets of different systems that lie
//   near each other in the current placement.
// - The place-scan action (key 71 on the folder's attribute 1) moves the
//   free systems so that corresponding targets meet: a closed-form fit per
//   system against the systems already placed, then a joint least-squares
//   refinement over all correspondences.
// - The force-current-correspondences action (key 149) confirms the
//   current correspondences: later searches keep them.
//
// Everything here expects the caller to hold the model lock of the
// folder's context.
#include <zylib/model/Object.h>

#include <cstdint>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// A target of a registration system.
struct RegistrationTarget {
    SmartPtr<Object> object; // a ReferencePoint or a Sphere
    Object *system = nullptr;
    Vec3d<double> local;     // its place in the system's frame, metres
};

// True for the objects that serve as targets (reference points, spheres).
bool isRegistrationTarget(const Object *obj);
// The place of a target in `frame`'s coordinates; false for anything else
// or when the frame cannot be reached.
bool targetPosition(const Object *target, const Object *frame, Vec3d<double> &out);
// The targets below `system` (any depth, in tree order), in its frame.
std::vector<RegistrationTarget> collectTargets(Object *system);
// The same, appended to `out`.
void collectTargets(Object *system, std::vector<RegistrationTarget> &out);

// A pair of corresponding targets. While the workspace names a target that
// is not (or no longer) there, the pair keeps the names it was read with
// and takes no part in searches and placements.
struct TargetCorrespondence {
    SmartPtr<Object> a, b;
    // Paths (names below the folder) read from the workspace, used while
    // a or b is unresolved.
    std::vector<String> pathA, pathB;
    // Kept by later searches (key 149 confirmed it).
    bool confirmed = false;
    // Distance of the two targets after the last placement, metres; < 0
    // while not placed.
    double residual = -1.0;
    bool isResolved() const { return a && b; }
};

// What a placement did.
struct PlacementResult {
    std::vector<SmartPtr<Object>> placed;   // free systems that were moved
    std::vector<SmartPtr<Object>> fixed;    // systems that stayed as references
    std::vector<SmartPtr<Object>> unlinked; // free systems linked to no fixed one: they stay
    int correspondencesUsed = 0;
    double rmsResidual = 0.0;               // over the correspondences used, metres
    double maxResidual = 0.0;
};

class ScanManager : public Object {
    ZYLIB_CLASS(ScanManager)
public:
    ScanManager();

    // The scan manager of a registration folder (its first ScanManager
    // child); with `create` one is added when there is none.
    static ScanManager *getActiveIn(Object *folder, bool create = false);

    // ---- correspondences
    const std::vector<TargetCorrespondence> &getCorrespondences() const { return m_corrs; }
    // Resolves the pairs read from the workspace against the tree (the
    // manager's parent is the folder); answers how many are resolved.
    int resolveCorrespondences();
    // Adds the pair unless it is there already (either order); false for
    // a target paired with itself or null.
    bool addCorrespondence(Object *a, Object *b, bool confirmed = false);
    // Removes the unconfirmed pairs for which `touches` holds.
    template <typename Pred>
    int removeUnconfirmed(Pred touches)
    {
        const auto n = m_corrs.size();
        std::erase_if(m_corrs, [&](const TargetCorrespondence &c) { return !c.confirmed && touches(c); });
        return int(n - m_corrs.size());
    }
    // Confirms every pair; answers how many were not confirmed before.
    int confirmAll();
    // Removes every pair, confirmed or not, for which `touches` holds.
    template <typename Pred>
    int removeCorrespondences(Pred touches)
    {
        const auto n = m_corrs.size();
        std::erase_if(m_corrs, touches);
        return int(n - m_corrs.size());
    }
    // Pairs, confirmed, the targets of different systems of `folder` that
    // carry the same name given by the user (not an automatic one; names
    // compared ignoring case). A name twice in one system is ambiguous
    // there and pairs nothing of that system. A pair already there is
    // confirmed. Answers how many pairs were added or confirmed.
    static int forceCorrespondencesByName(Object *folder);
    void clearCorrespondences() { m_corrs.clear(); }

    // The result of the last placement of the manager's folder.
    const PlacementResult &lastPlacement() const { return m_lastPlacement; }
    // What the last placement of `folder` did, as one line for its user
    // ("2 scans or clusters placed by 6 correspondences (RMS 1.3 mm).",
    // or why nothing was placed). Model lock held.
    static String placementReport(Object *folder);

    // ---- the near-target search
    class NearTargetSearchResult {
    public:
        std::uint64_t getNumCorrespondences() const { return m_count; }
        // Searched systems for which no correspondence was found.
        const std::vector<SmartPtr<Object>> &getOverlapFreeSystems() const { return m_overlapFree; }

    private:
        friend class ScanManager;
        std::uint64_t m_count = 0;
        std::vector<SmartPtr<Object>> m_overlapFree;
    };
    // Pairs each target of a `selected` system with the nearest target of
    // every other taking part system (selected and others, never
    // excluded) within the search radius (PlaceScanSettings), in the
    // folder's frame. A pair is dropped as ambiguous when a second target
    // of either system lies within the radius of the other target. The
    // unconfirmed pairs of the selected systems are replaced. Announces
    // CorrespondencesChanged on the workspace root when pairs changed.
    static NearTargetSearchResult runNearTargetCorrespondenceSearch(const SmartPtr<Object> &folder,
                                                                    const std::vector<SmartPtr<Object>> &selected,
                                                                    const std::vector<SmartPtr<Object>> &others,
                                                                    const std::vector<SmartPtr<Object>> &excluded,
                                                                    double radius = -1.0);

    // ---- the placement
    // Places the free systems of `folder` by its correspondences. Fixed
    // systems (placement type 1) stay; when none is fixed the first system
    // stays as the reference. `internal`: the systems inside the folder;
    // `toOutside` (a cluster): the cluster as a whole against the other
    // systems of its parent folder. Moved systems get TrafoChanged.
    // `only` (a system of the folder): that system alone is placed, against
    // all the others.
    static PlacementResult placeSystems(Object *folder, bool internal = true, bool toOutside = false,
                                        const Object *only = nullptr);

    void copyOwnData(const Object &from) override;
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    static PlacementResult place(Object *folder, const std::vector<SmartPtr<Object>> &systems,
                                 const std::vector<bool> &fixed);
    std::vector<TargetCorrespondence> m_corrs;
    PlacementResult m_lastPlacement;
};

// The place-scan action: key 71 on a registration folder's attribute 1,
// with an InfoStringMap of the two options ("1"/"0" or "true"/"false").
// With a model context the placement runs on the context's execution
// thread (a SyncAll scope of the caller waits for it); without, at once.
class ActionPlaceScan {
public:
    static const char16_t *const placeClusterInternal;
    static const char16_t *const placeClusterToOutside;
    // The path (inqObjPath) of the one system to place; the others stay.
    static const char16_t *const placeSystem;
};

// Key 149 on a registration folder's attribute 1: confirms the folder's
// current correspondences. With an InfoString `askUser` the user is asked
// once first (not while dialogs are blocked; No keeps everything as is).
class ActionForceCurrentCorrespondences {
public:
    static const char16_t *const askUser;
    // The question; %s is the folder's path.
    static const char16_t *const question;
};

} // namespace Zyv4m8p0i23502t0
