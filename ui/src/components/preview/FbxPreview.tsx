// The 3-D view of an FBX model: a warning first (parsing blocks the page), then on request the
// model in grey, lit by the embedded environment map, turned and zoomed with the mouse.
import { Bounds, OrbitControls, Stage, useAnimations } from "@react-three/drei";
import { Canvas } from "@react-three/fiber";
import { CircleAlert, ScanEye } from "lucide-react";
import { Suspense, useEffect, useMemo, useState } from "react";
import { Mesh, MeshStandardMaterial, type Group } from "three";
import { FBXLoader } from "three/examples/jsm/loaders/FBXLoader.js";

import { commands, type DirEntry } from "../../bindings";
import { convertFileSrc } from "../../bindings/framework";
import { useI18nStore } from "../../i18n/store";
import { ENVIRONMENT_MAP_URL } from "./environment-map";
import { FailedPreview } from "./FailedPreview";

type Status = "pending" | "loading" | "loaded" | "failed";

// Parsed models by URL for the rest of the run: loading the same file again is immediate. A file
// the loader rejects is forgotten, so a repaired file can be tried again.
const models = new Map<string, Promise<Group>>();
function loadModel(url: string): Promise<Group> {
  let model = models.get(url);
  if (!model) {
    model = new FBXLoader().loadAsync(url);
    models.set(url, model);
    model.catch(() => models.delete(url));
  }
  return model;
}

function Model({ model }: { model: Group }) {
  const material = useMemo(() => new MeshStandardMaterial({ color: 0xbbbbbb, metalness: 0.4, roughness: 0.5 }), []);
  const { actions, names } = useAnimations(model.animations, model);
  useEffect(() => {
    model.traverse((object) => {
      if (object instanceof Mesh) object.material = material;
    });
  }, [model, material]);
  useEffect(() => {
    const first = names[0];
    const action = first === undefined ? undefined : actions[first];
    action?.play();
    return () => {
      action?.stop();
    };
  }, [actions, names]);
  useEffect(() => () => material.dispose(), [material]);
  // The parsed model is cached for later views: unmounting must not dispose it.
  return <primitive object={model} dispose={null} />;
}

export default function FbxPreview({ id, workdir, entry }: { id: string; workdir: string[]; entry: DirEntry }) {
  const t = useI18nStore((s) => s.i18n.asset.dialog.fileExplorer.previewWindow.fbx);
  const [status, setStatus] = useState<Status>("pending");
  const [model, setModel] = useState<Group | null>(null);

  // Loaded here rather than inside the canvas, so that a file the loader rejects ends in the
  // failed state instead of an error thrown through the 3-D view.
  const load = async () => {
    setStatus("loading");
    const r = await commands.resolveAbsolutePath(id, workdir, entry.name);
    if (r.status === "error") {
      console.error(r.error);
      setStatus("failed");
      return;
    }
    try {
      setModel(await loadModel(convertFileSrc(r.data)));
      setStatus("loaded");
    } catch (error) {
      console.error(error);
      setStatus("failed");
    }
  };

  return (
    <div data-testid="fbx-preview" data-status={status} className="relative h-72 w-full">
      {status === "pending" && (
        <div className="flex h-full flex-col items-center justify-center gap-3 text-center text-sm">
          <CircleAlert size={48} className="text-primary" aria-hidden />
          <p>
            {t.loadTimeWarning}
            <br />
            {t.interactionDisabledWarning}
          </p>
          <button
            type="button"
            onClick={() => void load()}
            className="flex items-center gap-2 rounded-md bg-primary px-4 py-2 text-primary-foreground"
          >
            <ScanEye className="size-4" />
            {t.load}
          </button>
        </div>
      )}
      {status === "loading" && <div className="h-full w-full animate-pulse rounded-md bg-muted" />}
      {status === "failed" && (
        <div className="flex h-full items-center justify-center rounded-md bg-muted/40">
          <FailedPreview />
        </div>
      )}
      {status === "loaded" && model && (
        <Canvas camera={{ position: [0, 0, 5], fov: 50 }}>
          <ambientLight intensity={0.2} />
          <pointLight position={[10, 10, 10]} />
          <Suspense fallback={null}>
            <Bounds fit clip margin={1.2}>
              <Stage environment={{ files: ENVIRONMENT_MAP_URL }} intensity={0.6} adjustCamera={false}>
                <Model model={model} />
              </Stage>
            </Bounds>
          </Suspense>
          <OrbitControls makeDefault enableDamping />
        </Canvas>
      )}
    </div>
  );
}
