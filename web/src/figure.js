// The ghost drawn with three.js: a deformable body shaped in the vertex
// shader, a rim glow, a small face, and the thinking dots, dizzy stars and
// listening rings. `pose` copies one frame's numbers onto the scene.
import {
  AdditiveBlending,
  AmbientLight,
  BackSide,
  BufferAttribute,
  BufferGeometry,
  Color,
  DirectionalLight,
  DoubleSide,
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PerspectiveCamera,
  Quaternion,
  RingGeometry,
  Scene,
  Shape,
  ShapeGeometry,
  ShaderMaterial,
  Sphere,
  SphereGeometry,
  Vector3,
  WebGLRenderer,
} from 'three';
import * as P from './lib/pose.js';

export const CANVAS = 360;
export const GLOW = 0x8b7bff;
const COLS = 48;
const ROWS = 40;
const DOME = 0.42;

const SHAPE_GLSL = /* glsl */ `
attribute vec2 surface;
uniform vec4 uPhase;
uniform float uWob;
uniform vec3 uTrail;

vec3 ghostShape(vec2 uv) {
  float ang = 6.283185307 * uv.x;
  float c3 = cos(3.0 * ang);
  float s3 = sin(3.0 * ang);
  float lobe = sqrt(abs(c3 * uPhase.x - s3 * uPhase.y));
  float hem = 0.82 + 0.42 * lobe + 0.04 * uWob * (s3 * uPhase.z + c3 * uPhase.w);
  float v = uv.y;
  float r;
  float y;
  float s;
  if (v <= ${DOME.toFixed(2)}) {
    float a = (v / ${DOME.toFixed(2)}) * 1.570796327;
    r = sin(a);
    y = cos(a);
    s = 0.0;
  } else if (v <= 0.84) {
    float k = (v - ${DOME.toFixed(2)}) / (0.84 - ${DOME.toFixed(2)});
    r = 1.0 + 0.1 * k * k;
    y = -k * hem;
    s = k;
  } else {
    float k = (v - 0.84) / 0.16;
    r = 1.1 * (1.0 - k);
    y = -hem + (hem - 0.78) * sin(k * 1.570796327);
    s = 1.0;
  }
  return vec3(r * sin(ang), y, r * cos(ang)) + uTrail * (s * s);
}

vec3 ghostNormal(vec2 uv) {
  const float E = 0.002;
  vec3 p = ghostShape(uv);
  vec3 n = cross(ghostShape(uv + vec2(0.0, E)) - p, ghostShape(uv + vec2(E, 0.0)) - p);
  if (length(n) < 1e-7) return uv.y < 0.5 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, -1.0, 0.0);
  return normalize(n);
}
`;

function bodyGeometry() {
  const g = new BufferGeometry();
  const count = (COLS + 1) * (ROWS + 1);
  const surface = new Float32Array(count * 2);
  for (let r = 0; r <= ROWS; r++) {
    for (let c = 0; c <= COLS; c++) {
      const i = r * (COLS + 1) + c;
      surface[i * 2] = c / COLS;
      surface[i * 2 + 1] = r / ROWS;
    }
  }
  const index = [];
  for (let r = 0; r < ROWS; r++) {
    for (let c = 0; c < COLS; c++) {
      const n = (COLS + 1) * r + c;
      const m = n + COLS + 1;
      index.push(n, m, n + 1, m, m + 1, n + 1);
    }
  }
  // Positions come from the shader; the attribute only has to exist.
  g.setAttribute('position', new BufferAttribute(new Float32Array(count * 3), 3));
  g.setAttribute('surface', new BufferAttribute(surface, 2));
  g.setIndex(index);
  g.boundingSphere = new Sphere(new Vector3(0, 0, 0), 2.5);
  return g;
}

function starGeometry() {
  const shape = new Shape();
  for (let k = 0; k < 10; k++) {
    const a = (k / 10) * Math.PI * 2 - Math.PI / 2;
    const r = k % 2 === 0 ? 1 : 0.45;
    if (k === 0) shape.moveTo(r * Math.cos(a), r * Math.sin(a));
    else shape.lineTo(r * Math.cos(a), r * Math.sin(a));
  }
  shape.closePath();
  return new ShapeGeometry(shape);
}

/** Puts a face part on the front of the unit body, facing outward. */
function placeOnBody(mesh, x, y, sx, sy, sz, lift) {
  const z = y > 0 ? Math.sqrt(Math.max(1 - x * x - y * y, 0)) : Math.sqrt(Math.max(1 - x * x, 0));
  const d = (y > 0 ? new Vector3(x, y, z) : new Vector3(x, 0, z)).normalize();
  mesh.position.set(x, y, z).addScaledVector(d, lift);
  mesh.quaternion.setFromUnitVectors(new Vector3(0, 0, 1), d);
  mesh.scale.set(sx, sy, sz);
  mesh.userData.base = { x: sx, y: sy, z: sz };
  return mesh;
}

export function createFigure(stage, random = Math.random) {
  const renderer = new WebGLRenderer({ antialias: true, alpha: true, powerPreference: 'low-power' });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 1.5));
  renderer.setClearColor(0x000000, 0);
  renderer.setSize(CANVAS, CANVAS);
  renderer.domElement.style.left = '270px';
  renderer.domElement.style.top = '200px';
  stage.appendChild(renderer.domElement);

  const scene = new Scene();
  const camera = new PerspectiveCamera(30, 1, 1, 20000);
  camera.position.set(0, 0, CANVAS / 2 / Math.tan((15 * Math.PI) / 180));
  camera.lookAt(0, 0, 0);

  scene.add(new AmbientLight(0xffffff, 0.85));
  const key = new DirectionalLight(0xffffff, 1.3);
  key.position.set(-1, 1.4, 2);
  scene.add(key);
  const back = new DirectionalLight(GLOW, 2.2);
  back.position.set(1.2, -0.3, -2);
  scene.add(back);

  const shared = {
    uPhase: { value: [1, 0, 1, 0] },
    uWob: { value: 1 },
    uTrail: { value: new Vector3(0, 0, 0) },
  };

  const geometry = bodyGeometry();
  const bodyMat = new MeshStandardMaterial({
    color: 0xf4f1ff,
    emissive: 0x6b5cff,
    emissiveIntensity: 0.07,
    roughness: 0.38,
    transparent: true,
    opacity: 0.95,
    side: DoubleSide,
  });
  bodyMat.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, shared);
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', `#include <common>\n${SHAPE_GLSL}`)
      .replace(
        '#include <beginnormal_vertex>',
        'vec3 objectNormal = ghostNormal(surface);\n#ifdef USE_TANGENT\nvec3 objectTangent = vec3(tangent.xyz);\n#endif',
      )
      .replace('#include <begin_vertex>', 'vec3 transformed = ghostShape(surface);');
  };
  const body = new Mesh(geometry, bodyMat);

  const glowUniforms = { ...shared, uColor: { value: new Color(GLOW) }, uStrength: { value: 1 } };
  const glowMat = new ShaderMaterial({
    uniforms: glowUniforms,
    vertexShader: `${SHAPE_GLSL}
varying vec3 vN;
varying vec3 vV;
void main() {
  vec4 mv = modelViewMatrix * vec4(ghostShape(surface), 1.0);
  vN = normalize(normalMatrix * ghostNormal(surface));
  vV = normalize(-mv.xyz);
  gl_Position = projectionMatrix * mv;
}`,
    fragmentShader: `
uniform vec3 uColor;
uniform float uStrength;
varying vec3 vN;
varying vec3 vV;
void main() {
  float f = pow(1.0 - abs(dot(vN, vV)), 3.0);
  gl_FragColor = vec4(uColor, f * 0.35 * uStrength);
}`,
    transparent: true,
    blending: AdditiveBlending,
    depthWrite: false,
    side: BackSide,
  });
  const glow = new Mesh(geometry, glowMat);
  glow.scale.setScalar(1.12);

  const group = new Group();
  group.rotation.order = 'YXZ';
  group.add(body, glow);

  const ball = new SphereGeometry(1, 24, 16);
  const ink = new MeshStandardMaterial({ color: 0x1d1638, roughness: 0.2 });
  const white = new MeshBasicMaterial({ color: 0xffffff });
  const blush = new MeshBasicMaterial({ color: 0xff9ec7, transparent: true, opacity: 0.45 });
  const part = (mat, ...args) => {
    const m = placeOnBody(new Mesh(ball, mat), ...args);
    group.add(m);
    return m;
  };
  const eyes = [part(ink, -0.3, 0.2, 0.11, 0.155, 0.06, 0), part(ink, 0.3, 0.2, 0.11, 0.155, 0.06, 0)];
  const highlights = [
    part(white, -0.335, 0.26, 0.032, 0.032, 0.02, 0.05),
    part(white, 0.265, 0.26, 0.032, 0.032, 0.02, 0.05),
  ];
  const mouth = part(ink, 0, -0.06, 0.07, 0.035, 0.03, 0);
  const cheeks = [part(blush, -0.52, -0.02, 0.12, 0.06, 0.02, 0.01), part(blush, 0.52, -0.02, 0.12, 0.06, 0.02, 0.01)];
  scene.add(group);

  const dotMat = new MeshBasicMaterial({ color: GLOW });
  const dots = [0, 1, 2].map(() => new Mesh(ball, dotMat));
  const starMat = new MeshBasicMaterial({ color: 0xffd84d, side: DoubleSide });
  const starGeo = starGeometry();
  const stars = [0, 1, 2].map(() => new Mesh(starGeo, starMat));
  const ringGeo = new RingGeometry(0.97, 1, 72);
  const rings = [0, 1, 2].map(
    () => new Mesh(ringGeo, new MeshBasicMaterial({ color: GLOW, transparent: true, depthWrite: false })),
  );
  for (const m of [...dots, ...stars, ...rings]) {
    m.visible = false;
    scene.add(m);
  }

  let scale = 1;
  function setScale(s) {
    scale = s;
    for (const d of dots) d.scale.setScalar(4 * s);
    for (const st of stars) st.scale.setScalar(7 * s);
  }
  setScale(1);

  let yaw = 0;
  let pitch = 0;
  let roll = 0;
  let nextBlink = performance.now() + 2500;
  let blinkEnd = 0;
  const trail = new Vector3();
  const inverse = new Quaternion();

  /**
   * Steps 1-4 of posing: returns the bob and stretch that the frame uses.
   * `f` holds t, vx, vy, speed, pointer, R, mode, state, mood, mt, dizzy, sleepy.
   */
  function lean(f) {
    const { a, b } = P.tiltTargets(f);
    yaw += (a - yaw) * 0.1;
    pitch += (b - pitch) * 0.1;
    roll += (P.rollTarget(f.dizzy, f.t, f.vx) - roll) * 0.12;
    group.rotation.set(pitch, yaw, roll);
    return P.bob(f);
  }

  /** Steps 6-15 of posing, then the render. `f` also holds now, pulse, h, k. */
  function finish(f) {
    const c = 36 * scale;
    group.position.set(0, -f.h, 0);
    const gs = P.groupScale(c, f.pulse, f.k);
    group.scale.set(gs.x, gs.y, gs.z);

    const d = P.trailTarget(f.vx, f.vy);
    group.updateMatrixWorld();
    inverse.copy(group.quaternion).invert();
    trail.set(d.x, d.y, d.z).applyQuaternion(inverse);
    shared.uTrail.value.lerp(trail, 0.2);

    const w = P.wobble(f.state, f.t, f.speed);
    shared.uPhase.value = w.phase;
    shared.uWob.value = w.wob;

    if (f.now > nextBlink) {
      blinkEnd = f.now + 130;
      nextBlink = f.now + 2500 + random() * 3000;
    }
    const open = P.openness(f.sleepy, f.now < blinkEnd);

    for (const eye of eyes) {
      const s = P.eyeScale(eye.userData.base, { state: f.state, mood: f.mood, open, dizzy: f.dizzy });
      eye.scale.set(s.x, s.y, s.z);
    }
    blush.opacity = P.cheekOpacity(f.mood);
    for (const hl of highlights) hl.visible = open === 1;
    const ms = P.mouthScale(mouth.userData.base, f);
    mouth.scale.set(ms.x, ms.y, ms.z);

    bodyMat.opacity = P.bodyOpacity(f.state, f.mood);
    glowUniforms.uStrength.value = P.glowStrength(f.state, f.mood);

    const gx = group.position.x;
    const gy = group.position.y;
    for (let i = 0; i < 3; i++) {
      const st = P.effect('stars', i, f.t, c, gx, gy);
      stars[i].visible = f.dizzy;
      stars[i].position.set(st.x, st.y, st.z);
      stars[i].rotation.z = st.spin;
      const dt = P.effect('dots', i, f.t, c, gx, gy);
      dots[i].visible = f.state === 'thinking';
      dots[i].position.set(dt.x, dt.y, dt.z);
      const rg = P.effect('rings', i, f.t, c, gx, gy);
      rings[i].visible = f.state === 'listening';
      rings[i].position.set(rg.x, rg.y, rg.z);
      rings[i].scale.setScalar(rg.scale);
      rings[i].material.opacity = rg.opacity;
    }
    renderer.render(scene, camera);
  }

  return { setScale, lean, finish, canvas: renderer.domElement };
}
