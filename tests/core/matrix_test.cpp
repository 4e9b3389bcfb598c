#include "core/exception.h"
#include "core/matrix.h"
#include "platform/headless/headless_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace kestrel {
namespace {

TEST(Matrix, QuarterTurnCosineTruncatesToZero)
{
    Matrix4 m = Matrix4::Identity();
    MatrixRotateZ(m, 16384);
    // The single-precision quarter turn's cosine is a tiny negative number.
    EXPECT_LT(m.m[0][0], 0.0f);
    EXPECT_GT(m.m[0][0], -1e-6f);
    EXPECT_EQ(MatrixTransformPoint(m, {1, 0, 0}), (Point16{0, 1}));
}

TEST(Matrix, RotationsMoveTheUnitAxes)
{
    struct Case {
        void (*rotate)(Matrix4&, std::uint16_t);
        std::uint16_t angle;
        PointF in;
        Point16 out;
    };
    const Case cases[] = {
        {MatrixRotateZ, 32768, {100, 0, 0}, {-100, 0}},
        {MatrixRotateZ, 16384, {0, 100, 0}, {-100, 0}},
        {MatrixRotateX, 16384, {0, 100, 0}, {0, 0}},  // y turns into z
        {MatrixRotateX, 16384, {0, 0, 100}, {0, -100}}, // z turns into -y
        {MatrixRotateY, 16384, {100, 0, 0}, {0, 0}},  // x turns into -z
        {MatrixRotateY, 16384, {0, 0, 100}, {100, 0}}, // z turns into x
    };
    for (const Case& c : cases) {
        Matrix4 m = Matrix4::Identity();
        c.rotate(m, c.angle);
        EXPECT_EQ(MatrixTransformPoint(m, c.in), c.out) << c.angle << " " << c.in.x << "," << c.in.y << "," << c.in.z;
    }
}

TEST(Matrix, TranslateUsesTheMatrixOwnAxesAndScaleLeavesTranslation)
{
    Matrix4 m = Matrix4::Identity();
    MatrixTranslate(m, 10, 20, 0);
    MatrixScale(m, 2, 3, 1);
    EXPECT_EQ(MatrixTransformPoint(m, {5, 5, 0}), (Point16{20, 35}));
    // After a scale, a translation moves in scaled units.
    MatrixTranslate(m, 1, 1, 0);
    EXPECT_EQ(MatrixTransformPoint(m, {0, 0, 0}), (Point16{12, 23}));
}

// Rotation matrices written out from cosine and sine, in double precision.
// A point is a row vector multiplied from the left, so rotating a matrix M
// about an axis makes it R * M with
//   about x: row 1 = (0, c, s, 0), row 2 = (0, -s, c, 0);
//   about y: row 0 = (c, 0, -s, 0), row 2 = (s, 0, c, 0);
//   about z: row 0 = (c, s, 0, 0), row 1 = (-s, c, 0, 0);
// and the other rows those of the identity.
struct Matrix4d {
    double m[4][4] = {};
};

Matrix4d Multiply(const Matrix4d& a, const Matrix4d& b)
{
    Matrix4d r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Matrix4d Rotation(char axis, std::uint16_t angle)
{
    // 65536 is a full turn; pi is the single-precision value.
    const double theta = angle * 2.0 * double(3.14159265358979323846f) / 65536.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    Matrix4d r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1;
    const int a = axis == 'x' ? 1 : axis == 'y' ? 2 : 0; // the row that gains +s times row b
    const int b = axis == 'x' ? 2 : axis == 'y' ? 0 : 1;
    r.m[a][a] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.m[b][b] = c;
    return r;
}

TEST(Matrix, RotateMatchesWrittenOutRotationsAboutYThenXThenZ)
{
    // Any starting matrix, every column in use: the rotation acts on all four.
    const float start[4][4] = {
        {1.5f, 0.25f, 0.0f, 0.125f},
        {-0.5f, 2.0f, 0.75f, -0.25f},
        {0.25f, 0.0f, 1.25f, 0.5f},
        {10.0f, -20.0f, 5.0f, 1.0f},
    };
    struct Case {
        std::uint16_t ax, ay, az;
    };
    const Case cases[] = {
        {1000, 2000, 3000},
        {16384, 0, 0},
        {0, 16384, 0},
        {0, 0, 16384},
        {50000, 12345, 65535},
        {16384, 16384, 16384},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        Matrix4d s;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                s.m[r][k] = m.m[r][k] = start[r][k];
        MatrixRotate(m, c.ax, c.ay, c.az);
        // About y first, then x, then z: Rz * Rx * Ry * M.
        const Matrix4d expected
            = Multiply(Rotation('z', c.az), Multiply(Rotation('x', c.ax), Multiply(Rotation('y', c.ay), s)));
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m.m[r][k], expected.m[r][k], 2e-5)
                    << c.ax << "," << c.ay << "," << c.az << " [" << r << "][" << k << "]";
    }
}

TEST(Matrix, RotateTurnsPointsAboutYThenXThenZ)
{
    struct Case {
        std::uint16_t ax, ay, az;
        PointF in;
        Point16 out;
    };
    // Quarter turns give whole results for points on an axis (the tiny
    // cosine of the single-precision quarter turn truncates to 0; off the
    // axes it can pull a sum just below a whole number).
    // The point is turned by z first, then x, then y (the matrix being
    // Rz * Rx * Ry), which the combined cases tell apart from other orders.
    const Case quarterTurns[] = {
        {16384, 0, 0, {0, 0, 100}, {0, -100}}, // about x: z turns into -y
        {16384, 0, 0, {0, 100, 0}, {0, 0}},    // and y into z
        {0, 16384, 0, {0, 0, 100}, {100, 0}},  // about y: z turns into x
        {0, 16384, 0, {100, 0, 0}, {0, 0}},    // and x into -z
        {0, 0, 16384, {100, 0, 0}, {0, 100}},  // about z: x turns into y
        {0, 0, 16384, {0, 100, 0}, {-100, 0}}, // and y into -x
        {0, 0, 32768, {0, 50, 0}, {0, -50}},   // a half turn
        // y -(x)-> z -(y)-> x; turned about y before x it would end in z: (0, 0).
        {16384, 16384, 0, {0, 100, 0}, {100, 0}},
        // x -(z)-> y -(x)-> z -(y)-> x; other orders give (0, 0) or (-100, 0).
        {16384, 16384, 16384, {100, 0, 0}, {100, 0}},
        // z -(z)-> z -(x)-> -y -(y)-> -y; turned about y, x, z in that order: (0, 100).
        {16384, 16384, 16384, {0, 0, 100}, {0, -100}},
    };
    for (const Case& c : quarterTurns) {
        Matrix4 m = Matrix4::Identity();
        MatrixRotate(m, c.ax, c.ay, c.az);
        EXPECT_EQ(MatrixTransformPoint(m, c.in), c.out)
            << c.ax << "," << c.ay << "," << c.az << " (" << c.in.x << "," << c.in.y << "," << c.in.z << ")";
    }

    // Any angles: the point turned by the written-out rotations, truncated.
    const PointF points[] = {{100, 50, -30}, {-80, 120, 60}, {37, -91, 12}};
    for (const PointF& p : points) {
        Matrix4 m = Matrix4::Identity();
        MatrixTranslate(m, 7, -3, 0);
        MatrixRotate(m, 1000, 2000, 3000);
        const Matrix4d r
            = Multiply(Rotation('z', 3000), Multiply(Rotation('x', 1000), Rotation('y', 2000)));
        const double x = p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0] + 7;
        const double y = p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1] - 3;
        // Keep clear of whole numbers, where single precision could truncate either way.
        ASSERT_GT(std::abs(x - std::round(x)), 1e-3);
        ASSERT_GT(std::abs(y - std::round(y)), 1e-3);
        EXPECT_EQ(MatrixTransformPoint(m, p), (Point16{std::int16_t(std::trunc(x)), std::int16_t(std::trunc(y))}))
            << p.x << "," << p.y << "," << p.z << " -> " << x << "," << y;
    }
}

TEST(Matrix, TransformTruncatesTowardZeroAndHoldsTheRange)
{
    Matrix4 m = Matrix4::Identity();
    EXPECT_EQ(MatrixTransformPoint(m, {-1.75f, 1.75f, 0}), (Point16{-1, 1}));
    EXPECT_EQ(MatrixTransformPoint(m, {1e9f, -1e9f, 0}), (Point16{32767, -32768}));
}

TEST(MatrixStack, PushAndPopRestoreAndOverflowIsRejected)
{
    platform::HeadlessPlatform platform;
    platform.SetMessageBoxPolicy(platform::HeadlessPlatform::AlwaysAnswer(MessageBoxAnswer::Ignore));
    platform::ScopedMessageBoxHost host(platform);
    test::DebugCapture capture;

    Matrix4 m = Matrix4::Identity();
    ASSERT_EQ(MatrixStackDepth(), 0);
    for (int i = 0; i < kMatrixStackDepth; ++i) {
        m.m[3][0] = static_cast<float>(i);
        ASSERT_TRUE(MatrixPush(m));
    }
    EXPECT_FALSE(MatrixPush(m));
    EXPECT_EQ(MatrixStackDepth(), kMatrixStackDepth);
    for (int i = kMatrixStackDepth - 1; i >= 0; --i) {
        ASSERT_TRUE(MatrixPop(m));
        EXPECT_EQ(m.m[3][0], static_cast<float>(i));
    }
    const Matrix4 before = m;
    EXPECT_FALSE(MatrixPop(m));
    EXPECT_EQ(m.m[3][0], before.m[3][0]);
    EXPECT_EQ(MatrixStackDepth(), 0);
    ASSERT_EQ(platform.MessageBoxLog().size(), 2u); // one report for each rejection
    EXPECT_EQ(platform.MessageBoxLog()[0].request.caption, u"KESTREL");
}

} // namespace
} // namespace kestrel
