// The English catalogue: the base every other language is laid over.
export const en = {
  general: {
    ok: "Got it",
    completed: "Completed",
    cancel: "Cancel",
    delete: "Delete",
    next: "Next",
    create: "Create",
    register: "Register",
    back: "Back",
    open: "Open",
    close: "Close",
    select: "Select",
    change: "Change",
    update: "Update",
    search: "Search",
  },
  sidebar: {
    home: "Home",
    list: "Lists",
    notification: "Notify",
    library: {
      self: "Library",
      tooltip: "Open ZINDO library page in browser",
    },
    preference: "Settings",
  },
  asset: {
    noItemsRegistered: {
      title: "No items registered!",
      action: "Open library page in browser",
    },
    noItemsFound: {
      title: "No items found matching the filters",
      action: "Clear filters",
    },
    import: {
      downloading: "Downloading... ({0}%)",
      extracting: "Extracting... ({0}%)",
      downloadSkipped: "Download skipped",
      failed: "Failed",
      queueFull: {
        title: "Cannot import more simultaneously!",
        description: "You can only import up to {0} files at the same time.",
      },
      itemNotSupported: {
        title: {
          line1: "Downloading private or deleted items",
          line2: "is not supported in this version.",
        },
        description: "Thank you for your understanding.",
      },
      importStarted: {
        downloadEnabled: "Item import has started!",
        downloadDisabled: "Item registered without download.",
        action: "Details",
      },
    },
    dialog: {
      menu: {
        copyFolderPath: {
          button: "Copy folder path",
          success: "Folder path copied",
          error: "Failed to get folder path",
        },
        removeFromList: {
          button: "Remove from list",
          success: "Item removed from list",
          error: "Failed to remove item from list",
        },
        deleteConfirmation: {
          title: "Are you sure you want to delete this item?",
          descriptionLine1: "Not only registration info but also files on disk will be deleted.",
          descriptionLine2: "This action cannot be undone!",
          success: "Item deleted successfully",
          error: "Failed to delete item",
        },
      },
      fileExplorer: {
        contextMenu: {
          openInExplorer: "Open in Explorer",
          delete: {
            success: "Deleted successfully",
            error: "Failed to delete",
          },
        },
        emptyFolder: {
          line1: "Folder is empty",
          line2: "Please download the file to use it",
          action: {
            zindoItem: {
              onDownloadEnabled: "Open ZINDO item page",
              onDownloadDisabled: "Enable download and open ZINDO item page",
            },
            userItem: {
              openInExplorer: "Open in Explorer",
            },
          },
        },
        previewWindow: {
          title: {
            multipleItemsSelected: "Select only one item to view details",
            noItemsSelected: "Select an item to view details",
          },
          lastModifiedAt: "Last Modified",
          size: "Size",
          loading: {
            unitypackage: "Loading Unitypackage...",
            zip: "Loading ZIP...",
            unknown: "Loading file...",
          },
          fbx: {
            loadTimeWarning: "Loading a FBX file may take some time.",
            interactionDisabledWarning: "You cannot interact with the app while loading.",
            load: "Load FBX Preview",
          },
          failed: "Failed to load",
        },
        // item dialog: the progress toast of files dropped on the explorer
        importing: "Adding {0} item(s): {1}",
        dragAndDrop: "Drag & Drop files or folders to add",
      },
    },
    addItem: {
      buttonTooltip: "Add Item",
      modeSelect: {
        title: "Add Item",
        description: "Register an item to the app",
        fromLibrary: {
          title: "Add item directly from Library",
          description: {
            line1: "Download and add items from ZINDO",
            line2: "Automatically detects and notifies of file updates",
          },
          openLibraryPage: "Open Library Page",
        },
        fromZindo: {
          title: "Register a published ZINDO item",
          description: "Retrieve and register information from the ZINDO product page",
          action: "Proceed to enter ZINDO URL",
        },
        enterManually: {
          title: "Register information manually",
          description: "Manually enter and register item information",
          action: "Proceed to input",
        },
      },
      zindoInput: {
        title: "Enter ZINDO product page URL or ID",
        description: "Enter the URL or ID of the ZINDO product page to import product information",
        input: {
          label: "ZINDO Product Page URL or ID",
          placeholder: "Ex: {0} or {1}",
        },
        status: {
          checking: "Fetching...",
          valid: "Product found!",
          notAZindoURL: "Not a product page URL",
          notFound: "Product is private or deleted",
          alreadyRegistered: "Product is already registered",
          error: "Failed to fetch product information",
        },
        aboutManualInput: {
          prefix: "If the product is private or deleted, please ",
          registerManually: "register information manually",
          suffix: ".",
        },
      },
      manualInput: {
        title: "Enter Item Information",
        description: "Enter item information to be used for display and filtering",
        inputs: {
          name: {
            label: "Item Name",
            placeholder: "Enter item name",
          },
          shop: {
            label: "Shop Name",
            placeholder: "Enter shop name",
          },
          ageRestriction: {
            label: "Age Restriction",
            safe: "All Ages",
            adultOnly: "R-18",
          },
          description: {
            label: "Description",
            placeholder: "Enter item description or notes",
          },
        },
      },
      toast: {
        registeredSuccessfully: "Item registered successfully!",
      },
      filePicker: {
        label: "Select files to add",
        optional: "(Optional)",
        additionalItems: "+{0} more items",
        selectFile: "Select File",
        selectFolder: "Select Folder",
        dragAndDrop: {
          prefix: "You can also ",
          highlight: "drag & drop",
          suffix: " files or folders",
        },
      },
    },
    downloadManager: {
      title: "Download Manager",
      description: "Configure settings and view status for file downloads.",
      skipFileDownload: {
        label: "Skip file download",
        description: {
          enabled: "Files will not be downloaded, only item information will be registered.",
          disabled: "Files will be downloaded and ZIP files will be extracted.",
        },
      },
      emptyDescription: "Progress will be displayed here when importing",
    },
    importFailed: {
      itemNameAvailable: "Import Failed ({0})",
      itemNameUnavailable: "Item Import Failed",
    },
  },
  filter: {
    button: "Filter",
    popover: {
      amountOfFiltersApplied: "{0} filters applied",
      reset: "Clear filters",
      ageRestriction: {
        self: "Age Restriction",
        all: "All Ages",
        adultOnly: "R-18 Only",
      },
      category: {
        parent: {
          self: "Category",
          placeholder: "Select Category",
        },
        sub: {
          self: "Sub Category",
          placeholder: "Select Sub Category",
        },
      },
      tag: {
        self: "Tag",
        selected: "{0} selected",
        clear: "Clear",
      },
    },
    invalidTextForSearch: "Invalid search syntax",
  },
  sort: {
    name: {
      asc: "Product Name (A-Z)",
      desc: "Product Name (Z-A)",
    },
    shop: {
      asc: "Shop Name (A-Z)",
      desc: "Shop Name (Z-A)",
    },
    importedAt: {
      asc: "Date Registered (Oldest)",
      desc: "Date Registered (Newest)",
    },
    publishedAt: {
      asc: "Date Published (Oldest)",
      desc: "Date Published (Newest)",
    },
  },
  list: {
    filter: {
      all: "All",
      list: "Lists",
      smartList: "Smart Lists",
    },
    background: {
      noLists: "No lists found",
    },
    create: {
      button: "Create New List",
      dialog: {
        title: "Create New List",
        description: "Enter information to create a list",
        type: {
          self: "Type",
          normal: "List",
          smart: "Smart List",
          smartListHelp: {
            message: "What is a Smart List?",
            tooltip: "Smart Lists automatically list items based on specified conditions",
          },
        },
        listName: {
          self: "Name",
          placeholder: "List Name",
        },
        listDescription: {
          self: "Description",
          placeholder: "List Description",
        },
      },
      result: {
        normal: {
          success: "List created successfully",
          error: "Failed to create list",
        },
        smart: {
          success: "Smart list created successfully",
          error: "Failed to create smart list",
        },
      },
    },
    normal: {
      background: {
        empty: {
          title: "No items added",
          action: "Add item",
        },
      },
      addItem: {
        dialogTitle: "Select items to add to list",
        dialogDescription: "Please select items to add to the list",
        dialogSearchPlaceholder: "Search items",
        dialogSearchNotFound: "No items found matching condition",
        clearSelection: "Clear selection",
        action: "Add {0} items to list",
        success: "Items added to list",
        error: "Failed to add items",
      },
      menu: {
        addItem: "Add item",
      },
      deleteConfirmation: {
        title: "Delete list?",
        descriptionLine1: "Are you sure you want to delete this list?",
        descriptionLine2: "This action cannot be undone!",
        result: {
          success: "List deleted successfully",
        },
      },
    },
    smart: {
      menu: {
        changeCriteria: "Change criteria",
      },
      deleteConfirmation: {
        title: "Delete smart list?",
        descriptionLine1: "Are you sure you want to delete this smart list?",
        descriptionLine2: "This action cannot be undone!",
      },
      criteriaEditor: {
        dialog: {
          title: {
            create: "Set Smart List Criteria",
            edit: "Edit Smart List Criteria",
          },
          description: "Set conditions to automatically display items",
        },
        textSearch: "Text Search",
        previewTitle: "Filter Preview ({0} items)",
        result: {
          success: {
            updated: "Smart list criteria updated",
          },
        },
      },
    },
    header: {
      searchPlaceholder: "Search in list",
    },
  },
  notification: {
    self: "Notifications",
    markAllAsRead: "Mark all as read",
    footer: {
      noPreviousNotifications: "No earlier notifications",
      noNotifications: "No notifications",
    },
    contents: {
      unknownVariation: "variation {0}",
      latestDownloadableAvailable: {
        section1: "File update from ",
        section2: " for ",
        section3: "",
        unknownItem: "File update for variation {0}",
      },
      downloadFailed: {
        section1: "Download failed for ",
        section2: ": ",
        section3: ". Please click the download button in the browser again.",
      },
      extractionFailed: {
        section1: "Unpacking failed for ",
        section2: ": ",
        section3: ". ",
      },
    },
    update: {
      card: {
        title: "A new update is available for Quorvel!",
        action: "Download",
      },
      dialog: {
        title: "Downloading update...",
        description: {
          inProgress: "Downloading application update. Please wait.",
          completed: "Update download completed. Please restart to apply the update!",
          failed: "The update could not be downloaded. Please try again later.",
        },
        autoRestart: "Automatically restart after download completes",
        install: "Restart and update!",
      },
      downloadError: "Failed to download update",
      unverifiable: "Quorvel {0} has been released, but this build cannot verify updates, so it is not offered here.",
    },
  },
  preference: {
    self: "Settings",
    dataPath: {
      self: "Data Storage Location",
      dialog: {
        title: "Change Data Storage Location",
        description: "Migrate data from current location to a new location",
        currentPath: "Current Location",
        newPath: {
          self: "New Location",
          placeholder: "Enter path",
          validation: {
            checking: "Checking...",
            valid: "Available",
            notADirectory: "Cannot use as folder because a file with the same name exists",
            notEmpty: "Cannot use non-empty folder",
            unableToCreateDirectory: "Cannot create folder",
            invalidPath: "Invalid path",
          },
        },
        footerNotice: "Moving files may take some time",
        migration: {
          inProgress: "Migrating files...",
          result: {
            success: "Data storage location changed",
            error: "Failed to change location",
            cancelled: "Cancelled",
          },
        },
      },
    },
    theme: {
      self: "Theme",
      placeholder: "Select Theme",
      values: {
        light: "Light",
        dark: "Dark",
        system: "Use System Settings",
      },
    },
    language: {
      self: "Language",
    },
  },
  setup: {
    tosNavBar: {
      message: "The Terms of Service for Quorvel have been updated. Please review and agree to continue using the app.",
      action: "Review",
    },
    welcome: {
      appDescription: "ZINDO Official File Management Tool",
      bottomOfTheTitle: "",
      termsOfService: {
        preToS: "I agree to the ",
        tos: "Terms of Service",
        betweenToSAndPrivacyPolicy: " and ",
        privacyPolicy: "Privacy Policy",
        postPrivacyPolicy: "",
        dialogDescription: "By agreeing to the following Individual Terms of Service, you can continue with the setup.",
      },
      action: "Start Setup!",
    },
    languageAndTheme: {
      title: "Language and Theme",
      description: "Please set the application language and theme",
    },
    dataStorageLocation: {
      title: "Set Item Data Storage Location",
      description: "Select a location to save downloaded item data",
    },
    importInstruction: {
      title: "Import Your First Item",
      description: {
        line1: "When downloading files from ZINDO,",
        line2: "please select 'DL with Quorvel'",
      },
      openLibraryPage: "Open ZINDO Library Page",
      skip: "Skip for now",
    },
    importStarted: {
      title: "Item Import Has Started!",
      description: "Imported items can be viewed on the app Home tab",
    },
    completed: {
      title: "Setup Completed!",
      action: "Go to Home",
    },
  },
  misc: {
    copiedToClipboard: "Path copied",
    // Home screen: a read that failed outright, a screen that failed to load.
    connectionFailed: {
      title: "Could not reach Quorvel",
      description: "The library could not be read: {0}",
      screen: "This screen could not be loaded",
      retry: "Retry",
    },
  },
} as const;

export type CatalogueShape = typeof en;
