/*
 * Turns a line drawn over a scan into a measured path that can join the model, be saved and be
 * logged. validate looks up the 3D point under each polygon corner, and length and label work on
 * what it collected. A MeasureObject takes its own copy of a line's measured points and remembers
 * the scan's container, which attachToModel needs as parent. Its length is kept as an attribute
 * that setPoints brings up to date.
 */
#include "MeasureObject.h"

#include <zylib/model/Attr.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

#include <cmath>
#include <sstream>
#include <string>

namespace Zyv4m8p0i23502t0 {

int MeasureLine::validate()
{
    // Cleared before anything can fail, so a line whose scan data is gone does not keep old
    // points.
    m_measured.clear();
    ScanDataInterf *data = getScanDataInterf();
    PointSet *points = data ? data->getPointSet() : nullptr;
    if (!points)
        return 0;
    // Corners without a scan point are skipped and their neighbours are joined directly: if the
    // third of four is missing, the length is 1-2 plus 2-4. The result is the number of points
    // found, which can be below the number of corners.
    for (const ShortPoint2d &p : getPolygon())
        if (points->isPoint(p.x, p.y)) {
            const ScanPt s = points->getScanPt(p.x, p.y);
            m_measured.emplace_back(s.x, s.y, s.z);
        }
    return int(m_measured.size());
}

double MeasureLine::length() const
{
    double sum = 0;
    // Starting at 1 makes the sum 0 for no point or a single one.
    for (std::size_t i = 1; i < m_measured.size(); ++i)
        sum += (m_measured[i] - m_measured[i - 1]).length();
    return sum;
}

QString MeasureLine::label() const
{
    if (m_measured.size() < 2)
        return QString();
    // A length of 12.3456 reads "d: 12.346 m".
    return QStringLiteral("d: %1 m").arg(length(), 0, 'f', 3);
}

ZY_IMPLEMENT_CLASS(MeasureObject, Object, u"MeasureObject")

MeasureObject::MeasureObject()
{
    // The attributes must be defined before setKind, which silently does nothing when it finds no
    // Kind attribute.
    define<DoubleAttr>(AttrLength, String(u"Length"));
    define<IntAttr>(AttrKind, String(u"Kind"));
    setName(String(u"Measurement"));
    setKind(Polyline);
}

SmartPtr<MeasureObject> MeasureObject::create(MeasureLine *line)
{
    // Fewer than two points span no distance, so no object is made and the caller gets null.
    if (!line || line->getMeasuredPoints().size() < 2)
        return nullptr;
    SmartPtr<MeasureObject> m(new MeasureObject);
    m->setMeasureLine(line);
    return m;
}

void MeasureObject::setMeasureLine(MeasureLine *line)
{
    m_points.clear();
    m_scan = nullptr;
    if (!line)
        return;
    std::vector<Vec3d<double>> points;
    // Widened from float to double, so the length is summed in double from here on.
    for (const Vec3d<float> &p : line->getMeasuredPoints())
        points.emplace_back(p.x, p.y, p.z);
    if (ScanDataInterf *data = line->getScanDataInterf())
        m_scan = data->getContainer();
    setPoints(std::move(points));
}

void MeasureObject::setPoints(std::vector<Vec3d<double>> points)
{
    m_points = std::move(points);
    double sum = 0;
    for (std::size_t i = 1; i < m_points.size(); ++i)
        sum += (m_points[i] - m_points[i - 1]).length();
    if (auto *a = attr<DoubleAttr>(AttrLength))
        a->storeQuietly(sum);
}

double MeasureObject::getLength() const
{
    auto *a = attr<DoubleAttr>(AttrLength);
    return a ? a->getValue() : 0.0;
}

int MeasureObject::getKind() const
{
    auto *a = attr<IntAttr>(AttrKind);
    return a ? a->getValue() : 0;
}

void MeasureObject::setKind(int kind)
{
    if (auto *a = attr<IntAttr>(AttrKind))
        a->storeQuietly(kind);
}

bool MeasureObject::attachToModel()
{
    // Without a container from setMeasureLine there is no parent to join.
    if (!m_scan)
        return false;
    return m_scan->addChild(this, MakeNameUnique | NotifyParent);
}

void MeasureObject::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    // Only the points are taken over here; the scan container is not.
    if (const auto *m = classCast<const MeasureObject>(&from))
        m_points = m->m_points;
}

int MeasureObject::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    // Two spaces per nesting level; without a context the line starts at the margin.
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    out << "\n" << indent << "points " << m_points.size();
    for (const auto &p : m_points)
        for (double v : {p.x, p.y, p.z}) {
            out << ' ';
            DataOutFormat<double>::put(out, v);
        }
    // A failed stream stays failed, so one test at the end covers all the writes above.
    return out ? 0 : RC_WRITE_FAILED;
}

int MeasureObject::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() == u"points") {
        long long n = 0;
        // The count is checked before any point is read, so a damaged file cannot start a huge
        // loop.
        if (!(in >> n) || n < 0 || n > 1000000)
            return RC_WRONG_FORMAT;
        std::vector<Vec3d<double>> pts;
        for (long long i = 0; i < n; ++i) {
            double v[3];
            for (double &d : v)
                if (!DataInFormat<double>::get(in, d) || !std::isfinite(d))
                    return RC_WRONG_FORMAT;
            pts.emplace_back(v[0], v[1], v[2]);
        }
        // Replaced only once every coordinate has been read, so a format error leaves the former
        // points in place. The Length attribute is not recalculated here.
        m_points = std::move(pts);
        return 0;
    }
    return Object::readItem(in, ctx);
}

String ZyScriptWriter::writeMeasureObjectScript(MeasureObject *object)
{
    if (!object)
        return String();
    std::ostringstream s;
    s.precision(6);
    // Fixed notation applies to the length and coordinates, so 1.5 is written 1.500000; the kind
    // stays a plain integer.
    s << std::fixed << "MeasureObject \"" << object->getName().toQString().toStdString() << "\" " << object->getKind()
      << ' ' << object->getLength();
    for (const auto &p : object->getPoints())
        s << ' ' << p.x << ' ' << p.y << ' ' << p.z;
    const String line(QString::fromStdString(s.str()));
    // Besides being returned, the line goes to the log; a null object has left earlier and logs
    // nothing.
    Models::appendLogMsgExt(line, 7, "ZyScriptWriter", __LINE__);
    return line;
}

} // namespace Zyv4m8p0i23502t0
